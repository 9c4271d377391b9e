/*
 * Hands the command line to CHalvonAutorunApp::Main, whose result becomes the exit code.
 */
#include "autorun/halvon_autorun_app.h"

int main(int argc, char** argv) { return CHalvonAutorunApp::Main(argc, argv); }
