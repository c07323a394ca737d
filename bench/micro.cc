// Micro-benchmarks of the pure parts: one status pass on the fake platform, collecting a status
// report from the line, writing a screen row, and decoding a function key.
#include <benchmark/benchmark.h>

#include <string>

#include "core/serial_port.h"
#include "link/link.h"
#include "pass_rig.h"
#include "screen/key_decoder.h"
#include "screen/screen_buffer.h"

namespace pelta::bench {
namespace {

void BM_StatusPass(benchmark::State& state) {
  PassRig rig;
  int step = 0;
  for (auto _ : state) rig.pass(step++);
  benchmark::DoNotOptimize(rig.rig().st.status.freqText);
}
BENCHMARK(BM_StatusPass);

/// A line that holds one status report each time it is refilled.
class ReplayPort : public SerialPort {
 public:
  void open(const std::string&) override {}
  bool isOpen() const override { return true; }
  std::size_t waiting() override { return bytes.size() - next; }
  unsigned char readChar() override { return static_cast<unsigned char>(bytes[next++]); }
  bool buffered() const override { return next < bytes.size(); }
  void write(const std::string&) override {}
  void close() override {}
  int pollFd() const override { return -1; }

  std::string bytes;
  std::size_t next = 0;
};

void BM_ReplyCollection38(benchmark::State& state) {
  testing::Rig rig;
  ReplayPort port;
  port.bytes = testing::Report().text();
  Link link(rig.st, rig.program.ui, port, rig.program.pump);
  for (auto _ : state) {
    port.next = 0;
    link.onSerialData();
    benchmark::DoNotOptimize(rig.st.info.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(port.bytes.size()));
}
BENCHMARK(BM_ReplyCollection38);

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
