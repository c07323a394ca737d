// Micro-benchmarks of the pure parts: one status pass of the main loop on the fake platform,
// collecting a status report from the line, validating and decoding replies, writing a screen
// row, and decoding a function key.
#include <benchmark/benchmark.h>

#include <string>

#include "core/serial_port.h"
#include "link/link.h"
#include "link/reply_format.h"
#include "pass_rig.h"
#include "screen/key_decoder.h"
#include "screen/screen_buffer.h"
#include "status/panel_text.h"
#include "status/status_decoding.h"

namespace pelta::bench {
namespace {

void BM_StatusPass(benchmark::State& state) {
  PassRig rig;
  // One iteration a pass: the main loop asks for the next report at the end of each.
  rig.run([&] { return state.KeepRunning(); });
  benchmark::DoNotOptimize(rig.rig().program.owner().current().frequency);
}
BENCHMARK(BM_StatusPass);

/// A line that holds one status report each time it is read.
class ReplayPort : public SerialPort {
 public:
  void open(const std::string&) override {}
  bool isOpen() const override { return true; }
  std::string_view read() override { return bytes; }
  void write(std::string_view) override {}
  bool outputPending() const override { return false; }
  void flush() override {}
  void discardOutput() override {}
  void close() override {}
  int pollFd() const override { return -1; }

  std::string bytes;
};

void BM_ReplyCollection38(benchmark::State& state) {
  testing::VirtualClock clock;
  testing::FakeConsole console{clock};
  testing::FakeSerial unused{clock};
  testing::FakeWaiter waiter{clock, console, unused};
  EventPump pump{clock, waiter};
  ReplayPort port;
  port.bytes = testing::Report().text();
  Link link(port, pump);
  for (auto _ : state) {
    link.onSerialData();
    benchmark::DoNotOptimize(link.newestReport().data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(port.bytes.size()));
}
BENCHMARK(BM_ReplyCollection38);

/// The same report behind 64 bytes of line noise: the reply is found past it.
void BM_ReplyCollectionAfterNoise(benchmark::State& state) {
  testing::VirtualClock clock;
  testing::FakeConsole console{clock};
  testing::FakeSerial unused{clock};
  testing::FakeWaiter waiter{clock, console, unused};
  EventPump pump{clock, waiter};
  ReplayPort port;
  port.bytes = std::string(64, '\x7f') + testing::Report().text();
  Link link(port, pump);
  for (auto _ : state) {
    link.onSerialData();
    benchmark::DoNotOptimize(link.newestReport().data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(port.bytes.size()));
}
BENCHMARK(BM_ReplyCollectionAfterNoise);

void BM_ReportValidateAndDecode(benchmark::State& state) {
  const std::string report = testing::Report().text();
  RadioStatus status;
  for (auto _ : state) {
    benchmark::DoNotOptimize(replyStart(report));
    if (wellFormed(report)) decodeReport(report, status);
    benchmark::DoNotOptimize(status);
  }
}
BENCHMARK(BM_ReportValidateAndDecode);

void BM_FrequencyText(benchmark::State& state) {
  Hertz hz = 14025000;
  for (auto _ : state) {
    benchmark::DoNotOptimize(frequencyText(hz));
    hz += 10;
  }
}
BENCHMARK(BM_FrequencyText);

void BM_ScreenBufferRow(benchmark::State& state) {
  ScreenBuffer screen;
  const std::string row(ScreenBuffer::kCols, 'x');
  const std::string other(ScreenBuffer::kCols, 'y');
  bool flip = false;
  for (auto _ : state) {
    screen.moveTo(12, 1);
    screen.write(flip ? row : other);  // a changed row each time, as a redraw would bring
    flip = !flip;
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ScreenBufferRow);

void BM_KeyDecoderFKey(benchmark::State& state) {
  KeyDecoder keys;
  static constexpr unsigned char kF5[] = {0x1b, '[', '1', '5', '~'};  // F5 on xterm
  for (auto _ : state) {
    for (unsigned char b : kF5) keys.feed(b, 0);
    benchmark::DoNotOptimize(keys.takeKey());
  }
}
BENCHMARK(BM_KeyDecoderFKey);

}  // namespace
}  // namespace pelta::bench

BENCHMARK_MAIN();
