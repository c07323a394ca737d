#include "link/link.h"

#include "core/text.h"

namespace pelta {

std::string Link::portDevice(const std::string& portText) {
  if (portText.size() == 1 && portText[0] >= '1' && portText[0] <= '4') {
    return "/dev/ttyS" + std::to_string(portText[0] - '1');
  }
  if (!portText.empty() && portText[0] == '/') return portText;
  throw FatalError("COM=" + portText + " names no serial port (1 to 4, or a device path)");
}

void Link::openPort() {
  port_.open(portDevice(st_.settings.portText));
  pump_.setSerialHandler(&port_, [this] { onSerialData(); });
}

void Link::onError(const DeviceError&) {
  ui_.beep();
}

void Link::onSerialData() {
  for (;;) {
    std::size_t waiting = 0;
    try {
      waiting = port_.waiting();
    } catch (const DeviceError& e) {
      onError(e);
      break;  // the port is gone: nothing more waits
    }
    if (waiting == 0) break;
    char c = 0;
    try {
      c = static_cast<char>(port_.readChar());
      st_.rxBuffer += c;
    } catch (const DeviceError& e) {
      onError(e);
    }
    // A radio that never ends a reply cannot grow memory: keep the newest bytes.
    if (st_.rxBuffer.size() >= 2 * kRxLimit) st_.rxBuffer.erase(0, st_.rxBuffer.size() - kRxLimit);
    // One reply a run: on a fast link (a USB adapter, a pseudo-terminal) replies arrive
    // together, and delivering them as one text would hide the second from a prefix test.
    if (c == ';') break;
  }
  if (!st_.rxBuffer.empty() && st_.rxBuffer.back() == ';') {
    st_.info = st_.rxBuffer.substr(replyStart(st_.rxBuffer));
    st_.rxBuffer.clear();
    if (beginsWith(st_.info, "IF")) st_.newestReport = st_.info;
  }
}

std::size_t Link::replyStart(std::string_view text) {
  // text ends in ";". A reply is "?;" or two capital letters followed by digits, blanks and
  // signs; line noise before it (escape sequences, control and 8-bit bytes) is not part of it.
  if (text.size() < 2) return 0;
  std::size_t p = text.size() - 1;
  if (text[p - 1] == '?') return p - 1;
  auto isBody = [](char c) { return (c >= '0' && c <= '9') || c == ' ' || c == '+' || c == '-'; };
  auto isLetter = [](char c) { return c >= 'A' && c <= 'Z'; };
  while (p > 0 && isBody(text[p - 1])) --p;
  if (p >= 2 && isLetter(text[p - 1]) && isLetter(text[p - 2])) return p - 2;
  return 0;  // not of the usual shape: delivered whole, as received
}

void Link::send() {
  try {
    port_.write(st_.cmd + "\r");
  } catch (const DeviceError& e) {
    onError(e);
  }
}

void Link::exchange() {
  st_.timeoutCount = 0;
  for (;;) {
    send();
    if (!st_.info.empty() && st_.info[0] == '?') {
      ui_.beep();
      ui_.clearMessageLine();
      ui_.screen().moveTo(15, 2);
      ui_.screen().write("Bad command: " + st_.cmd + std::string(12, ' '));
      ui_.pausePrompt();
    }
    pump_.armTimer();
    while (!beginsWith(st_.info, st_.expect) && st_.timedOut != "Y") pump_.wait();
    if (st_.timedOut == "Y") {
      st_.timedOut = "N";
      st_.info.clear();
      commErrorReport();
      continue;
    }
    pump_.disarmTimer();
    return;
  }
}

void Link::onTimerTick() {
  st_.timedOut = "Y";
  ++st_.timeoutCount;
  if (st_.timeoutCount > 5) {
    commErrorReport();
    if (confirmExit_) confirmExit_();
    st_.timeoutCount = 0;
  }
  ui_.beep();
}

void Link::commErrorReport() {
  ui_.clearMessageLine();
  ui_.screen().moveTo(15, 2);
  ui_.setColour(st_.settings.colorD);
  ui_.screen().write("Communication port error.  cmd$ = " + st_.cmd + " info$ = " + st_.info);
  ui_.pausePrompt();
  ui_.setColour(st_.settings.colorA);
  ui_.screen().moveTo(1, 1);
}

std::string Link::modelOf(const std::string& reply) {
  std::string model = mid(reply, 5, 1);
  static constexpr struct {
    const char* digit;
    const char* model;
  } kModels[] = {{"1", "711"}, {"2", "811"}, {"3", "940"}, {"4", "440"}, {"6", "140"}};
  for (const auto& row : kModels) {
    if (model == row.digit) model = row.model;
  }
  if (model.size() == 1) model = "4XX";
  return model;
}

void Link::identifyModel() {
  st_.cmd = "ID;";
  st_.expect = "ID";
  exchange();
  st_.model = modelOf(st_.info);
  ui_.drawModelTitle();
}

}  // namespace pelta
