// The shared-radio server: a TCP listener speaking Hamlib's rigctld protocol, served from the
// event pump (no threads). Each client is a Session; reads are answered from the radio status at
// once, writes go to the radio through the program's one request queue and are answered once a
// status report shows them done, or with a time-out after kWriteTimeout.
//
// Limits: kMaxClients at once (a further one is accepted and closed at once); a line longer than
// 1 KiB, or a client whose unsent answers pass kMaxOutput (it stopped reading), is closed. A
// client that vanishes mid-answer harms nobody: sends never raise SIGPIPE.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/event_pump.h"
#include "link/radio_request.h"
#include "rigctld/session.h"
#include "status/radio_status.h"

namespace pelta::rigctld {

class Server {
 public:
  static constexpr int kMaxClients = 32;
  static constexpr std::size_t kMaxOutput = 64 * 1024;
  static constexpr Millis kWriteTimeout = 3000;
  /// How long the listener rests when the program has no descriptor left for a client.
  static constexpr Millis kAcceptPause = 1000;

  /// `status` reads the radio status; `submit` puts a request in the queue to the radio;
  /// `changed` is told when the number of clients changes.
  Server(EventPump& pump, std::function<const RadioStatus&()> status,
         std::function<void(RadioRequest)> submit, std::function<void()> changed)
      : pump_(pump),
        status_(std::move(status)),
        submit_(std::move(submit)),
        changed_(std::move(changed)) {}
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  /// Listens as the RIGCTLD setting says: "PORT" on 127.0.0.1 and ::1, or "ADDRESS:PORT"
  /// ("0.0.0.0:4532", "[::]:4532"). Throws FatalError naming the setting when it cannot.
  void listen(const std::string& setting);
  bool listening() const { return !listeners_.empty(); }
  /// Where it listens, as the panel shows it ("127.0.0.1:4532").
  const std::string& address() const { return address_; }
  int clients() const { return static_cast<int>(clients_.size()); }

  /// The number of status reports come so far, to tell a report that came after a write from
  /// one that came before it.
  void setReportCounter(std::function<unsigned long()> f) { reportNumber_ = std::move(f); }
  /// After every status pass, with the number of the report it took: writes sent before that
  /// report and which the new status shows done are answered.
  void statusChanged(unsigned long reportNumber);
  /// Closes every connection and listener.
  void stop();

 private:
  struct Client {
    int fd = -1;
    Session session;
    std::string output;
    // The write in flight, if any.
    std::optional<RadioWrite> write;
    bool sent = false;                  ///< the write went out
    unsigned long sentAfterReport = 0;  ///< the number of the last report before it went out
    bool eof = false;                   ///< the client sent its end of input
    int timer = 0;                      ///< its time-out
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  };

  void accept(int listener);
  void onClient(int fd, unsigned ready);
  void serveSession(Client& c);
  void finishWrite(Client& c, int code);
  void flush(Client& c);
  void close(int fd);

  EventPump& pump_;
  std::function<const RadioStatus&()> status_;
  std::function<void(RadioRequest)> submit_;
  std::function<void()> changed_;
  std::function<unsigned long()> reportNumber_;
  std::vector<int> listeners_;
  std::string address_;
  std::map<int, std::unique_ptr<Client>> clients_;
};

/// The panel's server line: "rigctld 127.0.0.1:4532 · 2 clients" (the dot in code page 437).
std::string serverLine(const std::string& address, int clients);

}  // namespace pelta::rigctld
