#include "cli/cancel_signals.h"

#include <signal.h>

#include <csignal>
#include <cstdlib>
#include <iostream>

namespace cli {
namespace {

// Written by the handler only; the tool drives its flows from one thread.
volatile std::sig_atomic_t g_received = 0;

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_previous[std::size(kSignals)];
bool g_installed[std::size(kSignals)] = {};

void OnSignal(int signal) {
  if (g_received == 0) g_received = signal;
}

}  // namespace

CancelSignals::CancelSignals() {
  g_received = 0;
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    struct sigaction current = {};
    sigaction(kSignals[i], nullptr, &current);
    // A shell starts background jobs with SIGINT ignored: Ctrl-C at the terminal is not theirs.
    if (kSignals[i] == SIGINT && current.sa_handler == SIG_IGN) continue;
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // Cable reads and writes in progress carry on; the flow sees the Cancel at its next pump.
    action.sa_flags = SA_RESTART;
    g_installed[i] = sigaction(kSignals[i], &action, &g_previous[i]) == 0;
  }
}

CancelSignals::~CancelSignals() {
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    if (g_installed[i]) sigaction(kSignals[i], &g_previous[i], nullptr);
    g_installed[i] = false;
  }
}

int CancelSignals::Received() { return g_received; }

void EndBySignal(int signal) {
  std::cout.flush();
  std::cerr.flush();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
  // Blocked by whoever started us: the status still says what happened.
  std::_Exit(kCancelledStatusBase + signal);
}

}  // namespace cli
