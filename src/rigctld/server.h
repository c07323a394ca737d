// The shared-radio server: a TCP listener speaking Hamlib's rigctld protocol, served from the
// event pump (no threads). Each client is a Session; reads are answered from the radio status at
// once, writes go to the radio through the program's one request queue.
//
// A write is answered when its exchange ends, when the radio has answered that very command:
// with automatic reports on, the radio reports on each set command, in order, so the write's own
// report is the last of those its sets bring. Each write ends in an identity query, a fence
// (cat::thenIdentity): its exchange ends at that last report, the radio having taken every set,
// and the identity answer still on its way is the link's to take, given to nobody (link.h). A
// radio that brings no report (its automatic reports off, its dial locked), or a report of an
// earlier command that may still be on its way, ends the exchange at the identity answer. The
// link alone tells a write's reports from others', so no report of one write, nor one left over
// from a key's command, is taken for another's. A write that waits longer than writeTimeoutMs()
// (in proportion to its sets) is answered RPRT -5.
//
// The transmitter: a client whose `T 1` went out to the radio holds it (whatever its answer: an
// RX to a radio that is not keyed does no harm) until a `T 0`, another client's `T 1`, the
// operator's own keying, or a report that shows the radio receiving. A holder whose connection
// ends without `q` (reset, closed, killed, dropped by the server) leaves the radio receiving: the
// server sends RX ahead of every queued request, unless someone has keyed the radio since (a
// `T 1` of another client answered after it, or the operator's keying).
//
// Limits: kMaxClients at once (a further one is accepted, answered "RPRT -6" and closed); a line
// longer than
// 1 KiB, or a client whose unsent answers pass kMaxOutput (it stopped reading), is closed. A
// client that vanishes mid-answer harms nobody: sends never raise SIGPIPE.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cat/replies.h"
#include "core/event_pump.h"
#include "core/settings.h"
#include "link/radio_request.h"
#include "rigctld/session.h"
#include "status/radio_status.h"

namespace pelta::rigctld {

class Server {
 public:
  static constexpr int kMaxClients = 64;
  static constexpr std::size_t kMaxOutput = 64 * 1024;
  /// How long the radio may take to answer the RX sent for a vanished client.
  static constexpr Millis kReceiveTimeout = 2000;
  /// How long the listener rests when the program has no descriptor left for a client.
  static constexpr Millis kAcceptPause = 1000;

  /// `status` reads the radio status; `submit` puts a request at the end of the queue to the
  /// radio, `submitFirst` before every other waiting request; `changed` is told when the number
  /// of clients changes.
  Server(EventPump& pump, std::function<const RadioStatus&()> status,
         std::function<void(RadioRequest)> submit, std::function<void(RadioRequest)> submitFirst,
         std::function<void()> changed)
      : pump_(pump),
        status_(std::move(status)),
        submit_(std::move(submit)),
        submitFirst_(std::move(submitFirst)),
        changed_(std::move(changed)) {}
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  /// Listens as the RIGCTLD setting says: "PORT" on 127.0.0.1 and ::1, or "ADDRESS:PORT"
  /// ("0.0.0.0:4532", "[::]:4532"), letting clients do what `access` says. Throws FatalError
  /// naming the setting when it cannot.
  void listen(const std::string& setting, ClientAccess access = ClientAccess::kAll);
  ClientAccess access() const { return access_; }
  /// The radio, once it identified itself: what clients are told of it and the frequencies it
  /// takes (nothing before).
  void setModel(const cat::ModelFacts& model);
  /// Told each client's address ("127.0.0.1:50412") when it connects (true) and when it goes.
  void setPeerObserver(std::function<void(const std::string& peer, bool came)> f) {
    peerObserver_ = std::move(f);
  }
  /// Told each client's lines and the answers they got, as printable text, once a client has
  /// been answered everything it asked (one call a command for a client that waits for each).
  void setTranscript(
      std::function<void(const std::string& peer, std::string_view asked, std::string_view answer)>
          f) {
    transcript_ = std::move(f);
  }
  /// The client holding the transmitter ("127.0.0.1:50412"), or "" when none does.
  const std::string& transmitHolder() const { return holderName_; }
  bool listening() const { return !listeners_.empty(); }
  /// Where it listens, as the panel shows it ("127.0.0.1:4532").
  const std::string& address() const { return address_; }
  /// Every address it listens on ("127.0.0.1:4532", "[::1]:4532").
  const std::vector<std::string>& addresses() const { return addresses_; }
  int clients() const { return static_cast<int>(clients_.size()); }

  /// Every status report as it comes, decoded: clients read it at once, before a pass shows it.
  void noteReport(const cat::StatusReport& report);
  /// A status pass has shown the newest report and read both VFOs back.
  void passShown();
  /// The operator keyed the transmitter: no client holds it any more.
  void operatorKeyed();
  /// Every keying so far (a client's `T 1` that went out, the operator's), counted.
  unsigned long keyings() const { return keyings_; }
  /// The receive command for one who keyed the radio and vanished: fenced by the identity
  /// query as a client's write is, with its own time-out, and dropped when the radio has been keyed
  /// again since `keyings`.
  RadioRequest receiveForVanished(unsigned long keyings);
  /// Told true when a client's `T 1` went out to the radio, false when a client that keyed it
  /// vanished without `q` (its RX is on its way).
  void setKeyingObserver(std::function<void(bool keyed)> f) { keying_ = std::move(f); }
  /// Closes every connection and listener.
  void stop();

 private:
  struct Client {
    int fd = -1;
    Session session;
    std::string output;
    std::string peer;  ///< "127.0.0.1:50412"
    // The write in flight, if any.
    std::optional<RadioWrite> write;
    bool sent = false;  ///< the write went out
    bool eof = false;   ///< the client sent its end of input
    int timer = 0;      ///< its time-out
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    // For the transcript: the lines asked and the answers given since it was last told.
    std::string asked, answered;
  };

  void accept(int listener);
  void onClient(int fd, unsigned ready);
  void serveSession(Client& c);
  void finishWrite(Client& c, int code);
  void flush(Client& c);
  void close(int fd);
  void setHolder(int fd);
  /// Adds `sent` to what `c` got; tells the transcript what it asked and got once it waits for
  /// nothing.
  void tellTranscript(Client& c, std::string_view sent);
  /// What clients read: the program's status, with the reports and the frequencies set since
  /// the last pass taken in.
  const RadioStatus& view();

  EventPump& pump_;
  std::function<const RadioStatus&()> status_;
  std::function<void(RadioRequest)> submit_;
  std::function<void(RadioRequest)> submitFirst_;
  std::function<void()> changed_;
  std::function<void(bool)> keying_;
  std::vector<int> listeners_;
  ClientAccess access_ = ClientAccess::kAll;
  const cat::ModelFacts* model_ = nullptr;
  std::optional<cat::StatusReport> newest_;  ///< the newest report since the last pass
  std::optional<Hertz> tunedA_, tunedB_;
  RadioStatus view_;
  int holder_ = -1;  ///< the client holding the transmitter
  /// Counts every keying (a client's `T 1` that went out, the operator's): a vanished holder's
  /// RX is sent only while it has not moved.
  unsigned long keyings_ = 0;
  bool stopping_ = false;
  std::string holderName_;
  std::string address_;
  std::vector<std::string> addresses_;
  std::function<void(const std::string&, bool)> peerObserver_;
  std::function<void(const std::string&, std::string_view, std::string_view)> transcript_;
  std::map<int, std::unique_ptr<Client>> clients_;
};

/// Makes room for `wanted` open descriptors: raises the soft limit towards the hard one when it is
/// lower. Returns the soft limit then in force.
long raiseDescriptorLimit(long wanted);

}  // namespace pelta::rigctld
