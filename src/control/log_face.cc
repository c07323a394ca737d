#include "control/log_face.h"

namespace pelta {

void LogFace::client(const std::string& peer, bool came, int clients) {
  line(std::string(came ? "client connected: " : "client gone: ") + peer + " (" +
       std::to_string(clients) + (clients == 1 ? " client)" : " clients)"));
}

void LogFace::followRadio(bool silent, bool heard) {
  if (!silenceLogged_ && silent) {
    silenceLogged_ = true;
    line("radio not answering");
  } else if (silenceLogged_ && !silent && heard) {
    silenceLogged_ = false;
    line("radio back");
  }
}

void LogFace::answer(ModeStack& modes) {
  // Escape acknowledges a report or a notice; the exit question never opens without a screen.
  for (int i = 0; i < 8 && !modes.empty(); ++i) modes.key(std::string(1, char(27)));
}

}  // namespace pelta
