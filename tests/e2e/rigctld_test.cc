// The shared-radio server end to end: pelta with RIGCTLD= on a real pty, radiosim as the radio,
// and Hamlib's own client (rigctl -m 2) as the other program on the radio. Every command is
// checked three ways: what the client prints, what radiosim's status report holds, and what the
// panel shows; reads must put nothing on the radio's line. Then the limits and bad input, on
// plain loopback sockets, each followed by proof that the program still works.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "harness.h"
#include "rigctld_client.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

/// A plain loopback connection to the server.
class Socket {
 public:
  // Connects while the socket still blocks, so `connected_` holds a settled result; only then does
  // it turn non-blocking for send() and read(). A connection counts as made once the kernel has
  // completed it, which can be before the server has accepted it.
  explicit Socket(int port, int receiveBuffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before connecting, because TCP settles its window scaling during the handshake. With 0
    // the kernel's own size stays.
    if (receiveBuffer > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(int));
    connected_ = connectLoopback(fd_, port);
    ::fcntl(fd_, F_SETFL, O_NONBLOCK);
  }
  ~Socket() { close(); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  bool connected() const { return connected_; }
  /// Sends all of `bytes` within `deadline`; false when the server closed or it did not fit.
  bool send(std::string_view bytes, Millis deadline = Millis(2000)) {
    // The time spent here is not used to pump pelta's terminal, so callers that send a lot keep
    // `deadline` short and pump between calls.
    const auto end = Clock::now() + deadline;
    while (!bytes.empty() && Clock::now() < end) {
      // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
      // would end the whole test process.
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        // Such as EPIPE or ECONNRESET: the connection is gone. A first part of `bytes` may have
        // been sent by then.
        return false;
      } else {
        // The kernel's buffer is full, or a signal came. Waiting 10 ms at a time lets the loop
        // look at the deadline again without spinning.
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, 10);
      }
    }
    // True means that the kernel took it all, not that the server has read it. Empty input is true
    // at once.
    return bytes.empty();
  }
  /// Reads what is there into `received`; false once the server has closed (EOF or reset).
  bool read() {
    char buf[8192];
    // Goes on until the kernel has nothing more, so what came before a close is already in
    // `received` when this returns false. Tests rely on that to check the last answer of a
    // connection that has ended.
    for (;;) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n > 0) {
        received.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0) return false;
      // Nothing to read for now means still open; other errors, such as ECONNRESET, count as
      // closed. After close() the descriptor is -1, which also ends up here as false.
      return errno == EAGAIN || errno == EINTR;
    }
  }
  /// Closes at once; with `reset`, unread data is thrown away with a TCP reset.
  void close(bool reset = false) {
    // Lets the destructor run after a test has already closed the socket itself.
    if (fd_ < 0) return;
    if (reset) {
      // Lingering switched on with a time of 0 makes close() send a reset in place of the usual
      // orderly end.
      const linger l{1, 0};
      setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    ::close(fd_);
    fd_ = -1;
  }

  /// Says the client will send no more (a half close), keeping the way back open.
  void finishSending() { ::shutdown(fd_, SHUT_WR); }

  // Grows with each read() and is not emptied by this class: a test that compares whole answers
  // clears it before the next command.
  std::string received;

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// ---------------------------------------------------------------------------------------------
// Hamlib's client, command by command

TEST_F(Rigctld, EveryCommandAnswersAsTheRadioAndThePanelShow) {
  start();
  PeltaProcess& p = *pelta;
  struct Case {
    const char* command;
    /// What rigctl prints; for an error, a part of its message (`error` set).
    std::string answer;
    bool error = false;
    /// Commands radiosim must have read for it (in order, others may come between); a read
    /// must leave the line quiet (`quiet`).
    std::vector<std::string> sent = {};
    bool quiet = false;
    /// The radio's report and the panel afterwards (the panel is waited for).
    std::function<bool(const Report&)> radio = nullptr;
    std::function<bool()> panel = nullptr;
  };
  // Makes a check for one frequency. It keeps the pointer, not the text, which is fine for the
  // string literals given here.
  auto freq = [](const char* f) { return [f](const Report& r) { return r.frequency() == f; }; };
  // Makes a check for text at one place on the panel. `text` is captured by value because the
  // check runs long after this call has returned. Its size in bytes serves as the width in cells,
  // so it must be plain ASCII.
  auto shows = [&](int row, int col, std::string text) {
    return [&p, row, col, text] { return p.text(row, col, int(text.size())) == text; };
  };
  // The order matters: each row starts from what the rows before it left. "F 14074000" sets what
  // the next "f" reads and what the refused "F 1" must leave alone, and "V VFOB" is why the "f"
  // after it answers 7050000. A row put in between has to restore what it changes, or the rows
  // below need new values.
  const Case cases[] = {
      {"f", "14200000\n", false, {}, true, freq("00014200000"), shows(7, 27, "14.200.00")},
      {"F 14074000",
       "",
       false,
       {"FA00014074000;"},
       false,
       freq("00014074000"),
       [&] { return p.text(7, 27, 9) == "14.074.00" && p.text(11, 14, 9) == "14.074.00"; }},
      {"f", "14074000\n", false, {}, true},
      {"F 1", "error", true, {}, false, freq("00014074000")},
      {"m", "USB\n2200\n", false, {}, true, nullptr, shows(8, 27, "USB")},
      {"M CW 0",
       "",
       false,
       {"MD3;"},
       false,
       [](const Report& r) { return r.mode() == '3'; },
       shows(8, 27, "CW ")},
      {"m", "CW\n2200\n", false, {}, true},
      {"M CW 500",
       "",
       false,
       {"MD7;"},
       false,
       [](const Report& r) { return r.mode() == '7'; },
       shows(8, 27, "CWN")},
      {"m", "CW\n500\n", false, {}, true},
      {"M LSB 0",
       "",
       false,
       {"MD1;"},
       false,
       [](const Report& r) { return r.mode() == '1'; },
       shows(8, 27, "LSB")},
      {"M USB 0",
       "",
       false,
       {"MD2;"},
       false,
       [](const Report& r) { return r.mode() == '2'; },
       shows(8, 27, "USB")},
      {"v",
       "VFOA\n",
       false,
       {},
       true,
       [](const Report& r) { return r.function() == '0'; },
       [&] { return inForce(11, 3); }},
      {"V VFOB",
       "",
       false,
       {"FN1;"},
       false,
       [](const Report& r) { return r.function() == '1'; },
       [&] { return inForce(12, 3) && p.text(7, 27, 9) == "07.050.00"; }},
      {"v", "VFOB\n", false, {}, true},
      {"f", "7050000\n", false, {}, true, freq("00007050000")},
      {"V VFOA",
       "",
       false,
       {"FN0;"},
       false,
       [](const Report& r) { return r.function() == '0'; },
       [&] { return inForce(11, 3) && p.text(7, 27, 9) == "14.074.00"; }},
      // Split: receive on VFO A, transmit on VFO B.
      {"i", "7050000\n", false, {}, false, nullptr, shows(12, 14, "07.050.00")},
      {"I 7060000",
       "",
       false,
       {"FB00007060000;"},
       false,
       freq("00014074000"),
       shows(12, 14, "07.060.00")},
      {"i", "7060000\n", false, {}, false},
      {"x", "LSB\n2200\n", false, {}, false},
      {"X CW 0",
       "",
       false,
       {"MD3;"},
       false,
       [](const Report& r) { return r.mode() == '2' && r.function() == '0'; },
       [&] { return p.text(12, 26, 3) == "CW " && p.text(8, 27, 3) == "USB"; }},
      {"x", "CW\n2200\n", false, {}, false},
      {"s", "0\nVFOA\n", false, {}, true},
      {"S 1 VFOB",
       "",
       false,
       {"SP1;"},
       false,
       [](const Report& r) { return r.split() == '1'; },
       [&] { return inForce(8, 33); }},
      {"s", "1\nVFOB\n", false, {}, true},
      {"S 0 VFOA",
       "",
       false,
       {"SP0;"},
       false,
       [](const Report& r) { return r.split() == '0'; },
       [&] { return !inForce(8, 33); }},
      {"t", "0\n", false, {}, true, nullptr, [&] { return inForce(6, 27); }},
      {"T 1",
       "",
       false,
       {"TX;"},
       false,
       [](const Report& r) { return r.transmitting() == '1'; },
       [&] { return inForce(6, 36) && !inForce(6, 27); }},
      {"t", "1\n", false, {}, true},
      {"T 0",
       "",
       false,
       {"RX;"},
       false,
       [](const Report& r) { return r.transmitting() == '0'; },
       [&] { return inForce(6, 27) && !inForce(6, 36); }},
      {"j", "0\n", false, {}, true, nullptr, shows(7, 38, "+0.00")},
      {"J 120",
       "",
       false,
       {"RU;"},
       false,
       [](const Report& r) { return r.offset() == 120; },
       shows(7, 38, "+0.12")},
      {"j", "120\n", false, {}, true},
      {"Z -50",
       "",
       false,
       {"RC;", "RD;"},
       false,
       [](const Report& r) { return r.offset() == -50; },
       shows(7, 38, "-0.05")},
      {"z", "-50\n", false, {}, true},
      {"J 0",
       "",
       false,
       {"RC;"},
       false,
       [](const Report& r) { return r.offset() == 0; },
       shows(7, 38, "+0.00")},
      {"G UP", "", false, {"UP;"}, false, freq("00014074010"), shows(7, 27, "14.074.01")},
      {"f", "14074010\n", false, {}, true},
      {"G DOWN", "", false, {"DN;"}, false, freq("00014074000"), shows(7, 27, "14.074.00")},
      {"f", "14074000\n", false, {}, true},
      {"G TOGGLE", "error", true, {}, true},
      {"e", "0\n", false, {}, true, [](const Report& r) { return r.channel() == "00"; }},
      {"E 5",
       "",
       false,
       {"MC05;"},
       false,
       [](const Report& r) { return r.channel() == "05"; },
       shows(13, 3, "MEMORY05")},
      {"e", "5\n", false, {}, true},
  };
  // -C cache_timeout=0: the client's own cache off, so that every read reaches the server.
  std::vector<std::string> argv = rigctlArgs();
  argv.insert(argv.end(), {"-C", "cache_timeout=0"});
  Client client(argv, p);
  // Opening, Hamlib's client reads both VFOs, naming each (FA and FB: no VFO switch). The table
  // starts after that.
  ASSERT_TRUE(client.ask("v")) << client.pending();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    if (c.quiet) {
      // A set is answered before the status pass that follows it: that pass is not the read's.
      std::size_t seen = radio->commands().size();
      // Ends only after 400 ms without a new command. One that arrives at 300 ms starts the time
      // again, so the wait then lasts until 700 ms at the earliest.
      auto quietSince = Clock::now();
      while (Clock::now() - quietSince < 400ms) {
        p.pump(Millis(20));
        if (radio->commands().size() != seen) {
          seen = radio->commands().size();
          quietSince = Clock::now();
        }
      }
    }
    // Taken after the quiet wait, so that commands from here on can be blamed on this row.
    const std::size_t mark = radio->commands().size();
    const std::optional<std::string> answer = client.ask(c.command);
    // Stops the test instead of going on: a late answer would be left in the client's pending text
    // and spoil the next row, which also needs this row's effect.
    ASSERT_TRUE(answer) << "no answer; rigctl printed: " << client.pending() << "\n" << p.dump();
    if (c.error) {
      EXPECT_NE(answer->find(c.answer), std::string::npos) << *answer;
    } else {
      EXPECT_EQ(*answer, c.answer);
    }
    // One copy to take both ends from; begin() and end() of two separate results would not form a
    // range.
    const std::vector<std::string> all = radio->commands();
    const std::vector<std::string> sent(all.begin() + long(mark), all.end());
    if (c.quiet) {
      EXPECT_EQ(sent, std::vector<std::string>{}) << "a read reached the radio";
    }
    // Each search starts where the last one ended, which checks the order: for "Z -50", "RD;" is
    // looked for from the place of "RC;" on, and "RC;" alone is not enough. Commands in between
    // are passed over. Once one is missing, `next` stays at the end and the later ones fail too.
    auto next = sent.begin();
    for (const std::string& want : c.sent) {
      next = std::find(next, sent.end(), want);
      EXPECT_NE(next, sent.end()) << want << " not sent; sent: " << ::testing::PrintToString(sent);
    }
    if (c.radio) {
      // Read once, without waiting: by the time a set is answered, the radio must already have
      // changed. The panel below is given up to 3 s to follow.
      EXPECT_TRUE(c.radio(report())) << "radio: " << report().text;
    }
    if (c.panel) {
      EXPECT_TRUE(p.waitFor(c.panel, 3s)) << p.dump();
    }
  }
}

TEST_F(Rigctld, HamlibsClientReadsAndSetsVfoBWithoutSwitchingVfos) {
  start();
  // Each run is a connection of its own: Hamlib's client reads both VFOs as it opens.
  struct Case {
    // Passed as separate arguments to rigctl, so a command and its value are two strings: {"I",
    // "7060000"}.
    std::vector<std::string> commands;  // none: connect, open and close at once
    std::string answer;
    /// Commands radiosim must have read for it (in order, others may come between).
    std::vector<std::string> sent = {};
  };
  // Run in order against the same radio. The sets of VFO B are read back by the run that follows,
  // and the last set returns it to 7050000, which the check after the loop expects on the panel.
  const Case cases[] = {
      {{}, "\nRig command: "},  // its prompt, then the end of its input
      {{"f"}, "14200000\n"},
      {{"i"}, "7050000\n"},
      {{"I", "7060000"}, "", {"FB00007060000;"}},
      {{"i"}, "7060000\n"},
      {{"I", "7050000"}, "", {"FB00007050000;"}},
      {{"i"}, "7050000\n"},
      {{"f", "i"}, "14200000\n7050000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.commands));
    const std::size_t mark = radio->commands().size();
    // Also fails when rigctl exits with anything but 0, so an empty answer after a set means
    // success and not a client that died.
    EXPECT_EQ(rigctlOnce(c.commands), c.answer);
    const std::vector<std::string> all = radio->commands();
    const std::vector<std::string> sent(all.begin() + long(mark), all.end());
    // FN0 and FN1 select the VFO. Even a switch to VFO B and back would fail here, though the
    // report afterwards would look unchanged.
    for (const std::string& command : sent) {
      EXPECT_FALSE(command.starts_with("FN"))
          << "the VFO was switched: " << ::testing::PrintToString(sent);
    }
    auto next = sent.begin();
    for (const std::string& want : c.sent) {
      next = std::find(next, sent.end(), want);
      EXPECT_NE(next, sent.end()) << want << " not sent; sent: " << ::testing::PrintToString(sent);
    }
    // Holds after each run, including those that set VFO B: the selected VFO and its frequency
    // stay as they were.
    const Report r = report();
    EXPECT_EQ(r.function(), '0') << "VFO A is still selected: " << r.text;
    EXPECT_EQ(r.frequency(), "00014200000") << r.text;
  }
  EXPECT_TRUE(pelta->waitFor([&] { return pelta->text(12, 14, 9) == "07.050.00"; }, 3s))
      << pelta->dump();

  // The same by name, as a program on the plain protocol writes it.
  Socket s(port);
  ASSERT_TRUE(s.connected());
  const std::size_t mark = radio->commands().size();
  // Five commands in one write, so the server has to split them at the line ends and answer in
  // order. "F VFOB 7040000" gives "RPRT 0", and the next line must already read the new value.
  ASSERT_TRUE(s.send("f VFOB\nF VFOB 7040000\nf VFOB\n\\get_freq VFOA\nf\n"));
  const std::string want = "7050000\nRPRT 0\n7040000\n14200000\n14200000\n";
  // Waits for the 41 bytes of `want`; comparing the whole text afterwards also catches extra bytes
  // that have arrived. A server that closes early makes read() false, and the wait runs out.
  EXPECT_TRUE(pelta->waitFor([&] { return s.read() && s.received.size() >= want.size(); }, 5s));
  EXPECT_EQ(s.received, want);
  const std::vector<std::string> all = radio->commands();
  const std::vector<std::string> sent(all.begin() + long(mark), all.end());
  EXPECT_NE(std::find(sent.begin(), sent.end(), "FB00007040000;"), sent.end())
      << ::testing::PrintToString(sent);
  for (const std::string& command : sent) EXPECT_FALSE(command.starts_with("FN")) << command;
  EXPECT_TRUE(pelta->waitFor([&] { return pelta->text(12, 14, 9) == "07.040.00"; }, 3s))
      << pelta->dump();
}

TEST_F(Rigctld, LongCommandsThatHamlibOpensWithAnswerWithoutTheRadio) {
  start();
  struct Case {
    const char* line;
    std::string answer;  // the whole answer, or its start when `prefix`
    bool prefix = false;
  };
  const Case cases[] = {
      {"\\chk_vfo", "0\n"},
      {"\\get_powerstat", "1\n"},
      {"\\get_lock_mode", "0\nRPRT 0\n"},
      {"\\dump_state", "1\n2002\n", true},
  };
  // One connection for all the rows, so an answer that left something behind would show up in the
  // next one.
  Socket s(port);
  ASSERT_TRUE(s.connected());
  const std::size_t mark = radio->commands().size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Without this the line end of the previous answer would satisfy the wait below at once.
    s.received.clear();
    ASSERT_TRUE(s.send(std::string(c.line) + "\n"));
    // \dump_state ends in "done"; the others in one line.
    const bool dump = std::string_view(c.line) == "\\dump_state";
    ASSERT_TRUE(pelta->waitFor(
        [&] {
          // The result is ignored: if the server closes, the missing ending lets the wait fail and
          // `received` is printed.
          s.read();
          return dump ? s.received.ends_with("done\n") : s.received.ends_with("\n");
        },
        3s))
        << s.received;
    if (c.prefix) {
      EXPECT_TRUE(s.received.starts_with(c.answer)) << s.received;
    } else {
      EXPECT_EQ(s.received, c.answer);
    }
  }
  // Compares the count over all four rows, so a command sent to the radio for whatever reason
  // during them fails the test.
  EXPECT_EQ(radio->commands().size(), mark) << "an answer went to the radio";
  // Hamlib's client opens with these: a run of its own reads well after them.
  EXPECT_EQ(rigctlOnce({"t"}), "0\n");
}

TEST_F(Rigctld, AClientThatHalfClosesIsStillServedAndAnswered) {
  // As `printf 'F 7050000\nf\n' | nc -N`: the lines, then the end of input, then the answers.
  start();
  Socket s(port);
  ASSERT_TRUE(s.connected());
  ASSERT_TRUE(s.send("F 14074000\nf\n"));
  s.finishSending();
  // Keeps the last result of read() and starts as true, so the wait ends only when the server
  // itself closes. By then read() has collected the answers that came before the end.
  bool open = true;
  ASSERT_TRUE(pelta->waitFor(
      [&] {
        open = s.read();
        return !open;
      },
      5s))
      << "the server did not close after answering: " << s.received;
  // Both lines were sent before the half close, so the server must neither drop the ones still
  // waiting nor close before both answers are out.
  EXPECT_EQ(s.received, "RPRT 0\n14074000\n");
  EXPECT_EQ(report().frequency(), "00014074000");
  EXPECT_TRUE(pelta->waitFor([&] { return serverShows(0); }, 3s)) << pelta->dump();
}

TEST_F(Rigctld, FrontPanelChangeIsWhatALaterReadReports) {
  // The first change at the radio tunes one step up, 2 s after radiosim starts.
  start({"--front-panel", "2", "--front-panel-count", "1"});
  std::vector<std::string> argv = rigctlArgs();
  argv.insert(argv.end(), {"-C", "cache_timeout=0"});
  Client client(argv, *pelta);
  // Guards the test's own timing: if the step had already happened, the first read below would
  // prove nothing.
  ASSERT_EQ(report().frequency(), "00014200000") << "the change came too early to see it";
  EXPECT_EQ(client.ask("f"), "14200000\n");
  // Waits for the panel as well as the radio. "f" is answered without asking the radio, so the new
  // value can be expected only once pelta has heard of it. One step is 10 Hz: 14200000 becomes
  // 14200010.
  ASSERT_TRUE(pelta->waitFor(
      [&] { return report().frequency() == "00014200010" && pelta->text(7, 27, 9) == "14.200.01"; },
      5s))
      << pelta->dump();
  EXPECT_EQ(client.ask("f"), "14200010\n");
}

// ---------------------------------------------------------------------------------------------
// Limits and bad input

TEST_F(Rigctld, LimitsAndBadInputHarmNobodyElse) {
  start();
  PeltaProcess& p = *pelta;
  // Waits (pumping the terminal) until `s` is closed by the server.
  auto closedByServer = [&](Socket& s, Millis deadline = 3s) {
    return p.waitFor([&] { return !s.read(); }, deadline);
  };
  struct Case {
    const char* name;
    std::function<void()> run;  // acts, and checks what it should bring
  };
  const Case cases[] = {
      {"a line over 1 KiB closes its client",
       [&] {
         Socket s(port);
         ASSERT_TRUE(s.send("f" + std::string(1999, ' ')));  // no line end yet
         EXPECT_TRUE(closedByServer(s)) << "still open";
         EXPECT_EQ(s.received, "");
       }},
      {"a line of exactly 1 KiB is served",
       [&] {
         Socket s(port);
         ASSERT_TRUE(s.send("f" + std::string(1023, ' ') + "\r\n"));
         EXPECT_TRUE(p.waitFor([&] { return s.read() && s.received.ends_with("\n"); }, 3s));
         EXPECT_EQ(s.received, frequencyAnswer());
       }},
      {"binary garbage is answered as unknown, the connection stays",
       [&] {
         Socket s(port);
         std::string junk;
         for (int i = 0; i < 512; ++i) junk += static_cast<char>((i * 167 + 13) % 256);
         junk += "\n";
         ASSERT_TRUE(s.send(junk + "f\n"));
         const std::string f = frequencyAnswer();
         EXPECT_TRUE(p.waitFor([&] { return s.read() && s.received.ends_with(f); }, 3s))
             << s.received;
         EXPECT_NE(s.received.find("RPRT -11\n"), std::string::npos) << s.received;
       }},
      {"an unknown command is answered RPRT -11",
       [&] {
         Socket s(port);
         ASSERT_TRUE(s.send("\\frobnicate 1 2\ny\n\\get_freq\n"));
         const std::string want = "RPRT -11\nRPRT -11\n" + frequencyAnswer();
         EXPECT_TRUE(p.waitFor([&] { return s.read() && s.received.size() >= want.size(); }, 3s));
         EXPECT_EQ(s.received, want);
       }},
      {"72 clients at once: 64 served, 8 refused with RPRT -6",
       [&] {
         std::vector<std::unique_ptr<Socket>> all;
         for (int i = 0; i < 72; ++i) all.push_back(std::make_unique<Socket>(port));
         for (auto& s : all) ASSERT_TRUE(s->connected());
         for (auto& s : all) s->send("f\n");
         const std::string f = frequencyAnswer();
         int served = 0, refused = 0;
         p.waitFor(
             [&] {
               served = refused = 0;
               for (auto& s : all) {
                 const bool open = s->read();
                 if (s->received == f && open) ++served;
                 if (s->received == "RPRT -6\n" && !open) ++refused;
               }
               return served + refused == 72;
             },
             5s);
         EXPECT_EQ(served, 64);
         EXPECT_EQ(refused, 8);
         EXPECT_TRUE(p.waitFor([&] { return serverShows(64); }, 3s)) << p.dump();
       }},
      {"a client that vanishes mid-answer",
       [&] {
         Socket s(port);
         std::string many;
         for (int i = 0; i < 20; ++i) many += "\\dump_state\n";
         ASSERT_TRUE(s.send(many));
         EXPECT_TRUE(p.waitFor([&] { return s.read() && !s.received.empty(); }, 3s));
         s.close(true);
       }},
      {"a client that never reads is dropped",
       [&] {
         Socket s(port, 4096);
         std::string batch;
         for (int i = 0; i < 50; ++i) batch += "\\dump_state\n";
         // 64 KiB of answers unsent takes about 50 of them; the kernel's buffers take more.
         bool dropped = false;
         const auto end = Clock::now() + 10s;
         for (int i = 0; i < 2000 && !dropped && Clock::now() < end; ++i) {
           dropped = !s.send(batch, 200ms);
           p.pump(Millis(1));
         }
         EXPECT_TRUE(dropped || closedByServer(s)) << "never dropped";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.run();
    expectStillWorking();
  }
}

// ---------------------------------------------------------------------------------------------
// The transmitter and the clients that vanish

/// Serves the terminal for the whole of `d` (pump() returns at the first output).
void pumpFor(PeltaProcess& p, Millis d) {
  for (const auto from = Clock::now(); Clock::now() - from < d;) p.pump(Millis(20));
}

/// Sends `line` and waits for `answer` (the whole of what comes back).
void expectAnswer(PeltaProcess& p, Socket& s, const std::string& line, const std::string& answer) {
  s.received.clear();
  // A failure here leaves only this helper and not the calling test, which carries on with its
  // next step.
  ASSERT_TRUE(s.send(line));
  EXPECT_TRUE(p.waitFor(
      [&] {
        s.read();
        return s.received.size() >= answer.size();
      },
      Millis(3000)))
      << line;
  // The wait ends at the expected length, so this comparison is what catches a wrong answer, or a
  // longer one that has already arrived.
  EXPECT_EQ(s.received, answer) << line;
}

TEST_F(Rigctld, AKeyedClientThatVanishesLeavesTheRadioReceiving) {
  start();
  PeltaProcess& p = *pelta;
  // A reset, an orderly close without "q", and a real client killed with SIGKILL. Each round needs
  // the one before it to have left the radio receiving and no client connected.
  enum class Way { kReset, kCloseWithoutQuit, kKilledRigctl };
  for (Way way : {Way::kReset, Way::kCloseWithoutQuit, Way::kKilledRigctl}) {
    SCOPED_TRACE(static_cast<int>(way));
    std::unique_ptr<Socket> s;
    std::unique_ptr<Child> rigctl;
    if (way == Way::kKilledRigctl) {
      // stdbuf replaces itself with rigctl by exec, so the process that Child kills later is
      // rigctl itself.
      std::vector<std::string> argv = {"stdbuf", "-oL"};
      for (const std::string& a : rigctlArgs()) argv.push_back(a);
      argv.push_back("-");
      rigctl = std::make_unique<Child>(argv);
      // The answer is not read; the radio's report below shows that the command has arrived.
      rigctl->write("T 1\n");
    } else {
      s = std::make_unique<Socket>(port);
      ASSERT_TRUE(s->connected());
      expectAnswer(p, *s, "T 1\n", "RPRT 0\n");
    }
    ASSERT_TRUE(p.waitFor([&] { return report().transmitting() == '1'; }, 5s)) << p.dump();
    // The line names the client that holds the transmitter.
    EXPECT_TRUE(p.waitFor(
        [&] { return p.text(10, 3, 60).find("\u00b7 TX by 127.0.0.1:") != std::string::npos; }, 3s))
        << p.dump();
    const auto gone = Clock::now();
    if (way == Way::kReset) s->close(true);
    if (way == Way::kCloseWithoutQuit) s->close();
    if (way == Way::kKilledRigctl) rigctl->kill();
    // A limit on behaviour, not only a measurement: the radio must be back on receive within 1 s,
    // with no other client there to unkey it.
    ASSERT_TRUE(p.waitFor([&] { return report().transmitting() == '0'; }, 1s))
        << "still transmitting 1 s after the client vanished";
    std::printf(
        "[ figure ] vanished client (%d) to receive: %lld ms\n", static_cast<int>(way),
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - gone).count()));
    EXPECT_TRUE(p.waitFor([&] { return serverShows(0); }, 3s)) << p.dump();
  }
}

TEST_F(Rigctld, AClientThatSaysQuitIsObeyedAsItAsked) {
  // gpredict keys with T 1 then q, and unkeys with T 0 then q, each in a connection of its own.
  start();
  PeltaProcess& p = *pelta;
  {
    // The block ends the connection, so the checks after it run with no client there. Here that
    // must not unkey the radio, since "q" came first.
    Socket s(port);
    expectAnswer(p, s, "T 1\nq\n", "RPRT 0\nRPRT 0\n");
  }
  ASSERT_TRUE(p.waitFor([&] { return report().transmitting() == '1'; }, 3s));
  // Longer than the 1 s within which a vanished client's radio must return to receive, so a
  // release wrongly made for this client would have shown by now.
  pumpFor(p, Millis(1500));
  EXPECT_EQ(report().transmitting(), '1') << "q after T 1 keeps the radio keyed";
  {
    Socket s(port);
    expectAnswer(p, s, "T 0\nq\n", "RPRT 0\nRPRT 0\n");
  }
  EXPECT_TRUE(p.waitFor([&] { return report().transmitting() == '0'; }, 3s));
}

TEST_F(Rigctld, AnotherClientsKeyingIsNotUndoneByTheFirstOnesEnd) {
  start();
  PeltaProcess& p = *pelta;
  Socket first(port), second(port);
  expectAnswer(p, first, "T 1\n", "RPRT 0\n");
  // Keys a radio that is already transmitting. The set changes nothing at the radio but makes the
  // second client the one whose end counts.
  expectAnswer(p, second, "T 1\n", "RPRT 0\n");
  first.close(true);
  pumpFor(p, Millis(1500));
  EXPECT_EQ(report().transmitting(), '1') << "the second client keyed it since";
  // The other half of the rule: once the client that keyed last is gone as well, the radio goes
  // back to receive.
  second.close(true);
  EXPECT_TRUE(p.waitFor([&] { return report().transmitting() == '0'; }, 1s));
}

TEST_F(Rigctld, ClientsMayDoOnlyWhatTheOperatorAllows) {
  struct Case {
    const char* setting;
    const char* lineMore;
    /// Line, answer; the radio's report is unchanged after each refused one.
    std::vector<std::pair<std::string, std::string>> refused;
    std::vector<std::pair<std::string, std::string>> served;
  };
  // TUNE refuses keying but still lets a client set the frequency and unkey; READ refuses every
  // write listed, even "T 0". With "+" in front, a refused command is still echoed by its long
  // name before the error.
  const Case cases[] = {
      {"CLIENTS=TUNE\n",
       " \u00b7 CLIENTS=TUNE",
       {{"T 1\n", "RPRT -22\n"}, {"+T 1\n", "set_ptt: 1\nRPRT -22\n"}},
       {{"F 7074000\n", "RPRT 0\n"}, {"T 0\n", "RPRT 0\n"}}},
      {"CLIENTS=READ\n",
       " \u00b7 CLIENTS=READ",
       {{"T 1\n", "RPRT -22\n"},
        {"F 7074000\n", "RPRT -22\n"},
        {"M CW 500\n", "RPRT -22\n"},
        {"T 0\n", "RPRT -22\n"}},
       {{"t\n", "0\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    // A new radiosim and pelta for each setting, since the setting is given in the parameter file
    // that pelta is started with.
    start({}, true, c.setting, c.lineMore);
    PeltaProcess& p = *pelta;
    Socket s(port);
    ASSERT_TRUE(s.connected());
    // The whole report is compared, so a change to a field that the refused command was not about
    // is caught too.
    const std::string before = report().text;
    const std::size_t mark = radio->commands().size();
    for (const auto& [line, answer] : c.refused) expectAnswer(p, s, line, answer);
    // Time for a command let through by mistake to reach the radio; checking straight after the
    // answer could miss it.
    pumpFor(p, Millis(300));
    EXPECT_EQ(report().text, before) << "a refused write changed the radio";
    EXPECT_EQ(radio->commands().size(), mark) << "a refused write reached the line";
    // Comes after the two checks above because these commands are allowed to change the report.
    for (const auto& [line, answer] : c.served) expectAnswer(p, s, line, answer);
    s.close();
    // Both must be gone before the next start(): assigning over them would build the new RadioSim
    // in the same directory while the old one still exists. pelta goes first because it is the one
    // using radiosim's line.
    pelta.reset();
    radio.reset();
  }
}

TEST_F(Rigctld, SeveralCommandsOfALineAndTwoClientsTuningAtOnce) {
  start();
  PeltaProcess& p = *pelta;
  Socket poll(port);
  expectAnswer(p, poll, "+f +m +v\n",
               "get_freq:\nFrequency: 14200000\nRPRT 0\nget_mode:\nMode: USB\nPassband: "
               "2200\nRPRT 0\nget_vfo:\nVFO: VFOA\nRPRT 0\n");
  // Lines ended by CR alone, or by CR LF, are each answered, as Hamlib's rigctld answers them.
  expectAnswer(p, poll, "f\rf\rm\r", "14200000\n14200000\nUSB\n2200\n");
  expectAnswer(p, poll, "f\r\nm\r\n", "14200000\nUSB\n2200\n");
  Socket a(port), b(port);
  std::string lastB;
  for (int i = 0; i < 10; ++i) {
    a.received.clear();
    b.received.clear();
    ASSERT_TRUE(a.send("F 7074000\n"));
    ASSERT_TRUE(b.send("F 14074000\n"));
    const auto sent = Clock::now();
    ASSERT_TRUE(p.waitFor(
        [&] {
          a.read();
          b.read();
          return !a.received.empty() && !b.received.empty();
        },
        5s));
    EXPECT_EQ(a.received, "RPRT 0\n");
    EXPECT_EQ(b.received, "RPRT 0\n");
    if (i == 0) {
      std::printf(
          "[ figure ] two sets at once answered in %lld ms\n",
          static_cast<long long>(
              std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count()));
    }
  }
  EXPECT_EQ(report().frequency(), "00014074000") << "the later set is where the radio ends";
}

TEST_F(Rigctld, SetsInARowAreEachAnsweredOnTheirOwnReport) {
  // Each set goes out as the one before it is answered, while that one's identity answer is
  // still on its way: a read right after each shows the frequency just set, and the radio ends
  // on the last. rigctl keeps no cache of its own here, so each read asks the server; it takes
  // 25 sets a run (more words on its command line overflow a buffer of its own).
  start();
  std::string last;
  for (int run = 0; run < 4; ++run) {
    std::vector<std::string> argv = rigctlArgs();
    argv.insert(argv.end(), {"\\set_cache", "0"});
    std::string expected;
    for (int i = 0; i < 25; ++i) {
      last = std::to_string((i % 2 ? 7'040'000 : 14'071'000) + 10 * (25 * run + i));
      argv.insert(argv.end(), {"F", last, "f"});
      expected += last + "\n";
    }
    Child c(argv);
    c.closeInput();
    std::string out;
    EXPECT_EQ(c.wait(*pelta, out, Millis(30000)), 0) << out;
    EXPECT_EQ(out, expected) << "run " << run;
  }
  EXPECT_EQ(std::stoll(report().frequency()), std::stoll(last)) << report().text;
}

TEST_F(Rigctld, VhfAndUhfModelsAreTunedInTheirBands) {
  struct Case {
    const char* digit;
    const char* line;
    const char* frequency;
  };
  for (const Case& c :
       {Case{"3", "F 145500000\n", "00145500000"}, Case{"2", "F 432100000\n", "00432100000"}}) {
    SCOPED_TRACE(c.digit);
    start({"--model", c.digit});
    Socket s(port);
    expectAnswer(*pelta, s, c.line, "RPRT 0\n");
    EXPECT_EQ(report().frequency(), c.frequency);
    // 14 MHz lies outside the bands of both models, so the set must be refused with an error and
    // not answered with RPRT 0.
    expectAnswer(*pelta, s, "F 14074000\n", "RPRT -1\n");
    s.close();
    pelta.reset();
    radio.reset();
  }
}

TEST_F(Rigctld, ClientsAreToldOfTheModelThatIdentifiedItselfAndHamlibsClientTakesIt) {
  struct Case {
    const char* digit;
    std::string number;    ///< Hamlib's model number
    std::string name;      ///< Hamlib's model name
    std::string receive;   ///< \dump_state's receive range, as its line starts
    std::string transmit;  ///< \dump_caps' transmit ranges, whole
    const char* tuneTo;
  };
  const Case cases[] = {
      {"3", "2006", "TS-711", "144000000.000000 148000000.000000 ",
       "TX ranges:\n\t144000000 Hz - 148000000 Hz\nTuning steps:", "145500000"},
      {"1", "2011", "TS-940S", "100000.000000 30000000.000000 ",
       "TX ranges:\n\t1800000 Hz - 1999999 Hz\n\t3500000 Hz - 3999999 Hz\n"
       "\t7000000 Hz - 7300000 Hz\n\t10100000 Hz - 10150000 Hz\n\t14000000 Hz - 14350000 Hz\n"
       "\t18068000 Hz - 18168000 Hz\n\t21000000 Hz - 21450000 Hz\n\t24890000 Hz - 24990000 Hz\n"
       "\t28000000 Hz - 29700000 Hz\nTuning steps:",
       "14074000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start({"--model", c.digit});
    PeltaProcess& p = *pelta;
    Socket s(port);
    ASSERT_TRUE(s.connected());
    ASSERT_TRUE(s.send("\\dump_state\n"));
    ASSERT_TRUE(p.waitFor([&] { return s.read() && s.received.ends_with("done\n"); }, 3s))
        << s.received;
    const std::string state = s.received;
    EXPECT_TRUE(state.starts_with("1\n" + c.number + "\n0\n" + c.receive)) << state;
    EXPECT_NE(state.find("\nrig_model=" + c.number + "\n"), std::string::npos) << state;
    EXPECT_NE(state.find("\nrigctld_version=pelta (Kenwood " + c.name + ")\n"), std::string::npos)
        << state;
    s.received.clear();
    ASSERT_TRUE(s.send("\\dump_caps\n"));
    ASSERT_TRUE(p.waitFor([&] { return s.read() && s.received.ends_with("RPRT 0\n"); }, 3s))
        << s.received;
    const std::string caps = s.received;
    EXPECT_TRUE(
        caps.starts_with("Caps dump for model: " + c.number + "\nModel name:\t" + c.name + "\n"))
        << caps;
    EXPECT_NE(caps.find(c.transmit), std::string::npos) << caps;
    s.close();

    // Hamlib's client opens on that description, tunes the model in its band and keys it.
    EXPECT_EQ(rigctlOnce({"F", c.tuneTo, "T", "1", "t"}), "1\n");
    EXPECT_EQ(std::stoll(report().frequency()), std::stoll(c.tuneTo)) << report().text;
    EXPECT_EQ(report().transmitting(), '1') << report().text;
    EXPECT_EQ(rigctlOnce({"T", "0", "t"}), "0\n");
    EXPECT_EQ(report().transmitting(), '0') << report().text;
    pelta.reset();
    radio.reset();
  }
}

long long msSince(Clock::time_point t) {
  return static_cast<long long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

TEST_F(Rigctld, SetsAreAnsweredOnTheirOwnReportAtLineSpeed) {
  // Measured and printed (the goal is 0.2 s each at 4800 baud), never asserted as a time.
  start();
  PeltaProcess& p = *pelta;
  Socket s(port);
  // "T 1" comes before "T 0", so the radio is left receiving.
  for (const char* line : {"F 7074000\n", "M USB 2400\n", "T 1\n", "T 0\n"}) {
    const auto sent = Clock::now();
    expectAnswer(p, s, line, "RPRT 0\n");
    // The precision is one less than the length, which leaves the line feed of the command out of
    // the printed line.
    std::printf("[ figure ] %.*s answered in %lld ms\n", static_cast<int>(std::strlen(line) - 1),
                line, msSince(sent));
  }
}

TEST_F(Rigctld, ALargeOffsetIsAnsweredOnceReachedWithNoTimeOutReport) {
  start();
  PeltaProcess& p = *pelta;
  Socket s(port);
  for (const char* line : {"J 1270\n", "J 0\n"}) {
    s.received.clear();
    ASSERT_TRUE(s.send(line));
    const auto sent = Clock::now();
    // Up to 16 s, where expectAnswer() would give up after 3 s: the answer is due only when the
    // whole offset has been reached.
    ASSERT_TRUE(p.waitFor(
        [&] {
          s.read();
          return !s.received.empty();
        },
        Millis(16000)))
        << line;
    EXPECT_EQ(s.received, "RPRT 0\n") << line;
    std::printf("[ figure ] %.*s answered in %lld ms\n", static_cast<int>(std::strlen(line) - 1),
                line, msSince(sent));
    // Checked before "J 0" takes the offset away again: the radio must hold all 1270 Hz at the
    // moment of the answer, and a read must agree.
    if (std::string_view(line) == "J 1270\n") {
      EXPECT_EQ(report().offset(), 1270);
      expectAnswer(p, s, "j\n", "1270\n");
    }
  }
  EXPECT_EQ(report().offset(), 0);
  const auto quietFrom = Clock::now();
  // Goes on watching for 15 s after the last answer, as a time-out could be reported late. Row 15
  // is looked at about every 100 ms or sooner, so a message that shows only briefly is likely to
  // be seen as well.
  while (Clock::now() - quietFrom < 15s) {
    p.pump(Millis(100));
    ASSERT_EQ(p.text(15, 2, 24).find("Communication port"), std::string::npos) << p.dump();
  }
}

TEST_F(Rigctld, HamlibsPythonClientFollowsTheVfoTheRadioIsOn) {
  // Opened while VFO A is selected; another client then selects VFO B.
  start();
  PeltaProcess& p = *pelta;
  // The script stops at readline() between its two halves, which is where the test changes the
  // VFO. flush=True is needed because Python holds back output to a pipe, and the test waits for
  // each line.
  const std::string script =
      "import sys, Hamlib\n"
      "Hamlib.rig_set_debug(Hamlib.RIG_DEBUG_NONE)\n"
      "rig = Hamlib.Rig(2)\n"
      "rig.set_conf('rig_pathname', '127.0.0.1:" +
      std::to_string(port) +
      "')\n"
      "rig.open()\n"
      "print('open', int(rig.get_freq()), flush=True)\n"
      "sys.stdin.readline()\n"
      "print('read', int(rig.get_freq()), flush=True)\n"
      "rig.set_freq(Hamlib.RIG_VFO_CURR, 7060000)\n"
      "print('set', flush=True)\n"
      "rig.close()\n";
  // Started without a shell, so the script goes through as one argument and its quotes and line
  // ends need no escaping.
  Child python({"/usr/bin/python3", "-c", script});
  std::string out;
  ASSERT_TRUE(p.waitFor(
      [&] {
        python.read(out);
        return out.find('\n') != std::string::npos;
      },
      10s))
      << out;
  EXPECT_EQ(out, "open 14200000\n");
  EXPECT_EQ(rigctlOnce({"V", "VFOB"}), "");
  // The other client's switch has to be complete at the radio before its frequency is taken as the
  // expected value.
  ASSERT_TRUE(p.waitFor([&] { return report().function() == '1'; }, 3s));
  // The report gives the selected VFO's frequency in 11 digits; the conversion drops the leading
  // zeros, as from 00007050000 to 7050000, to match what the script prints.
  const std::string vfoB = std::to_string(std::stoll(report().frequency()));
  pumpFor(p, Millis(1500));  // past the client library's own cache of the frequency (500 ms)
  // Drops the "open" line, so that the comparison below covers the second half alone.
  out.clear();
  // The script ignores the word; the line end is what lets readline() return.
  python.write("go\n");
  ASSERT_TRUE(p.waitFor(
      [&] {
        python.read(out);
        return out.find("set\n") != std::string::npos;
      },
      10s))
      << out;
  EXPECT_EQ(out, "read " + vfoB + "\nset\n") << "get_freq reads VFO B";
  EXPECT_TRUE(p.waitFor([&] { return report().frequency() == "00007060000"; }, 3s))
      << "set_freq sets VFO B, where the radio is";
  // The set must reach VFO B with the radio still on it, not by going back to the VFO that was
  // selected when the client opened.
  EXPECT_EQ(report().function(), '1');
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

TEST_F(Rigctld, AModeKeyRightAfterOurOwnMessageSendsItsCommand) {
  start();
  struct Case {
    const char* typed;
    const char* message;
  } cases[] = {
      {"31.5\r", "31.500 MHz is outside the TS-440S's 0.1-30 MHz"},
      {"abc\r", "No frequency in 'abc': nothing sent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    pelta->send("F");
    ASSERT_TRUE(pelta->waitFor([&] { return pelta->screenContains("Frequency: "); }))
        << pelta->dump();
    pelta->send(c.typed);
    ASSERT_TRUE(pelta->waitFor([&] { return pelta->screenContains(c.message); })) << pelta->dump();
    const std::size_t before = radio->commands().size();
    pelta->send("\x01");  // Ctrl-A: AM, at once, with no ESC first
    ASSERT_TRUE(pelta->waitFor([&] { return report().mode() == '5'; })) << pelta->dump();
    const std::vector<std::string> sent = radio->commands();
    EXPECT_EQ(std::count(sent.begin() + static_cast<std::ptrdiff_t>(before), sent.end(), "MD5;"),
              1);
    EXPECT_FALSE(pelta->screenContains(c.message)) << pelta->dump();
    pelta->send("\x15");  // Ctrl-U: back to USB for the next case
    ASSERT_TRUE(pelta->waitFor([&] { return report().mode() == '2'; })) << pelta->dump();
  }
}

TEST(RigctldPortTaken, TheProgramRunsWithoutItsServerAndSaysWhy) {
  TempDir dir;
  RadioSim radio(dir);
  const int port = freePort();
  const LoopbackListener holder(port);
  ASSERT_EQ(holder.error, 0) << std::strerror(holder.error);
  PeltaOptions o;
  o.parameterFile =
      parameterFile("OH2TST", radio.linkPath()) + "RIGCTLD=" + std::to_string(port) + "\n";
  PeltaProcess p(dir, o);
  const std::string why =
      "cannot listen on RIGCTLD=" + std::to_string(port) + ": Address already in use: no server";
  ASSERT_TRUE(p.waitFor([&] { return p.text(13, 3, 6) == "MEMORY" && p.screenContains(why); }))
      << p.dump();
  EXPECT_EQ(p.text(10, 3, 8), "        ") << "a server line with no server:\n" << p.dump();
  // The program is whole: a key tunes the radio.
  const std::string before = p.text(7, 27, 9);
  p.send(keys::kUp);
  EXPECT_TRUE(p.waitFor([&] { return p.text(7, 27, 9) != before; }, 3s)) << p.dump();
  EXPECT_EQ(leaveWithEscEsc(p), 0) << p.dump();
}

}  // namespace
}  // namespace e2e
