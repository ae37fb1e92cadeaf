// The libcurl transport: loading the library at run time, the shared worker state and the
// "lumo-http-curl" worker that runs every transfer of the process on one multi handle.

#define CURL_DISABLE_TYPECHECK 1
#include "lumo/http/curl.hpp"

#include <curl/curl.h>
#include <dlfcn.h>
#include <glib.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "curl_internal.hpp"
#include "lumo/base/c_ptr.hpp"
#include "lumo/base/log.hpp"
#include "lumo/base/text.hpp"
#include "lumo/base/utf8.hpp"
#include "lumo/http/url.hpp"
#include "websocket_curl.hpp"

namespace lumo::http {
namespace {

constexpr std::string_view kLogTarget = "lumo_part_http::curl";

// The entry points resolved from the library, and what it can do.
struct CurlLibrary {
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_pause) easy_pause;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_multi_init) multi_init;
  decltype(&curl_multi_add_handle) multi_add_handle;
  decltype(&curl_multi_remove_handle) multi_remove_handle;
  decltype(&curl_multi_perform) multi_perform;
  decltype(&curl_multi_poll) multi_poll;
  decltype(&curl_multi_wakeup) multi_wakeup;
  decltype(&curl_multi_info_read) multi_info_read;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
  decltype(&curl_ws_recv) ws_recv;  // may be null
  decltype(&curl_ws_send) ws_send;  // may be null
  ClientCapabilities capabilities;
};

// Stores whatever dlsym gives, null included, and reports whether the symbol was there. The two
// WebSocket entry points rely on this, because they may stay null in a library that is otherwise
// usable.
template <class F>
bool resolve(void* lib, const char* name, F& out) {
  out = reinterpret_cast<F>(dlsym(lib, name));
  return out != nullptr;
}

// Tries the names in order and keeps the first library that opens. An empty result means no name
// opened, global initialisation failed, there was no version data, or a required function was
// absent. RTLD_NOW makes unresolved symbols fail here instead of at a later call on the worker
// thread.
std::optional<CurlLibrary> load_libcurl_once() {
  void* lib = nullptr;
  for (const char* name :
       {"libcurl.so.4", "libcurl-gnutls.so.4", "libcurl.so", "libcurl.4.dylib"}) {
    lib = dlopen(name, RTLD_NOW);
    if (lib != nullptr) break;
  }
  if (lib == nullptr) return std::nullopt;
  decltype(&curl_global_init) global_init = nullptr;
  if (!resolve(lib, "curl_global_init", global_init) || global_init(CURL_GLOBAL_ALL) != 0) {
    return std::nullopt;
  }
  decltype(&curl_version_info) version_info = nullptr;
  if (!resolve(lib, "curl_version_info", version_info)) return std::nullopt;
  const curl_version_info_data* version = version_info(CURLVERSION_FOURTH);
  if (version == nullptr) return std::nullopt;
  bool ws_protocol = false;
  // The protocol list ends with a null pointer, and the list itself is checked for null before it
  // is read.
  for (const char* const* p = version->protocols; p != nullptr && *p != nullptr; ++p) {
    if (std::strcmp(*p, "ws") == 0) ws_protocol = true;
  }
  CurlLibrary l{};
  // Both are looked up, whether or not the first is found.
  const bool found_recv = resolve(lib, "curl_ws_recv", l.ws_recv);
  const bool found_send = resolve(lib, "curl_ws_send", l.ws_send);
  bool ws_functions = found_recv && found_send;
  bool websockets = detail::websockets_usable(version->version_num, ws_protocol, ws_functions);
  // The chain stops at the first absent function, and then nothing is returned. In a CurlLibrary
  // that gets out of here, ws_recv and ws_send are therefore the only pointers that can be null.
  bool ok = resolve(lib, "curl_easy_init", l.easy_init) &&
            resolve(lib, "curl_easy_cleanup", l.easy_cleanup) &&
            resolve(lib, "curl_easy_setopt", l.easy_setopt) &&
            resolve(lib, "curl_easy_getinfo", l.easy_getinfo) &&
            resolve(lib, "curl_easy_pause", l.easy_pause) &&
            resolve(lib, "curl_easy_strerror", l.easy_strerror) &&
            resolve(lib, "curl_multi_init", l.multi_init) &&
            resolve(lib, "curl_multi_add_handle", l.multi_add_handle) &&
            resolve(lib, "curl_multi_remove_handle", l.multi_remove_handle) &&
            resolve(lib, "curl_multi_perform", l.multi_perform) &&
            resolve(lib, "curl_multi_poll", l.multi_poll) &&
            resolve(lib, "curl_multi_wakeup", l.multi_wakeup) &&
            resolve(lib, "curl_multi_info_read", l.multi_info_read) &&
            resolve(lib, "curl_slist_append", l.slist_append) &&
            resolve(lib, "curl_slist_free_all", l.slist_free_all);
  if (!ok) return std::nullopt;
  l.capabilities = detail::curl_capabilities_for(version->version_num, websockets);
  return l;
}

// The process-wide library slot: loaded once, never unloaded.
const CurlLibrary* library() {
  // The static runs the loader once, even when several threads arrive together. A failure is kept
  // as well, so a library installed later is not noticed until the process restarts.
  static const std::optional<CurlLibrary> lib = load_libcurl_once();
  return lib ? &*lib : nullptr;
}

// Everything the worker needs to start one transfer, built on the submitting thread and handed
// over whole. start_transfer fills in sink and start_websocket fills in ws_sink, never both. If a
// trust check comes first, the check holds the record and gives it back to set_up once the client
// has answered.
struct StartRecord {
  PreparedTransfer transfer;
  std::optional<ClientIdentity> identity;
  std::optional<Duration> timeout;
  std::optional<std::filesystem::path> ca_bundle;
  std::vector<CertificatePin> pins;  // set when pins apply to the host of a TLS transfer
  std::string host;
  // The client decides on the server's chain (a trust handler): an https transfer is preceded by
  // a trust check.
  bool trust_queries = false;
  // After the trust check: the only server key the transfer accepts ("sha256//..."), and whether
  // the transport's own verification stays on.
  std::optional<std::string> trusted_key;
  // Turned off only by on_query_answer, when the client accepted a chain that had been read
  // without verification.
  bool verify = true;
  std::uint64_t id = 0;
  TransferEventSink sink;
  WsEventSink ws_sink;  // present for a WebSocket
};

struct StartTransfer {
  std::unique_ptr<StartRecord> record;
};
// For a plain transfer one credit pays for one call of on_body, whatever the size of the chunk. A
// WebSocket passes the number on to its CurlWebSocket.
struct GrantCredit {
  std::uint64_t id;
  std::uint32_t n;
};
struct CancelTransfer {
  std::uint64_t id;
};
struct WsSend {
  std::uint64_t id;
  WsMessage message;
  WsSendDone done;
};
struct WsClose {
  std::uint64_t id;
  std::uint16_t code;
  std::string reason;
};
// The answer counts only while a trust check with this id is waiting and its reply_slot is the
// same number. Anything else, such as a second answer, is dropped.
struct QueryAnswer {
  std::uint64_t id;
  std::uint64_t reply_slot;
  QueryReply reply;
};
using CurlCommand =
    std::variant<StartTransfer, GrantCredit, CancelTransfer, WsSend, WsClose, QueryAnswer>;

// What submitting threads share with the worker.
struct CurlShared {
  const CurlLibrary* lib = nullptr;  // null: libcurl is not usable
  // The worker thread makes every call on this handle except multi_wakeup, the one that libcurl
  // allows from other threads while the handle is in use.
  CURLM* multi = nullptr;
  std::mutex mutex;
  // Commands are applied in the order they were queued. A handle is returned after its
  // StartTransfer was queued, so a grant or cancel made through it cannot overtake the start.
  std::deque<CurlCommand> queue;
  std::once_flag worker_once;
  // Set inside the call_once of spawn_worker, so a caller that returns from spawn_worker sees the
  // final value.
  std::atomic<bool> worker_failed{false};

  // Needs a non-null lib, which holds because the start methods give out handles tied to this
  // state only after checking it. The lock is released before the wakeup, so the woken worker does
  // not run straight into a held mutex. A wakeup sent while the worker is not polling makes its
  // next poll return at once, so no command is left waiting.
  void enqueue(CurlCommand command) {
    {
      std::lock_guard lock(mutex);
      queue.push_back(std::move(command));
    }
    lib->multi_wakeup(multi);
  }
};

CurlShared& shared_state() {
  // Lives for the whole process: the detached worker uses it until exit.
  static CurlShared* shared = [] {
    auto* s = new CurlShared;
    if (const CurlLibrary* lib = library()) {
      s->multi = lib->multi_init();
      // lib is set only once the multi handle exists. A non-null lib therefore tells the other
      // code that both can be used, and one check is enough.
      if (s->multi != nullptr) s->lib = lib;
    }
    return s;
  }();
  return *shared;
}

// Counts from 1 across all backends of the process, which leaves 0 for the inert handles returned
// when a start fails.
std::atomic<std::uint64_t> g_next_transfer_id{1};

// The worker's record of one running transfer; owned by the worker thread alone.
struct CurlTransfer {
  const CurlLibrary* lib = nullptr;
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  std::string url;
  std::string password;  // libcurl keeps a copy, but the option is set from here
  Headers headers;
  TransferEventSink sink;
  // Shared ownership keeps the body alive for as long as on_read copies from it.
  std::shared_ptr<const std::string> bytes;
  std::size_t bytes_pos = 0;
  std::FILE* file = nullptr;
  std::unique_ptr<BodyReader> reader;
  // The largest upload count reported so far; on_progress sends an event only when the count goes
  // above it.
  std::uint64_t highest_sent = 0;
  std::uint32_t credit = 0;
  // Taken from the latest status line, so an interim 100 is replaced by the 200 that follows it.
  std::uint16_t status = 0;
  // True while the easy handle is in the multi handle. It must be taken out, and this cleared,
  // before the object is destroyed, because the destructor frees the easy handle directly.
  bool added = false;
  bool head_reported = false;
  // Set when on_body refuses a chunk for want of credit, and cleared by the grant that resumes the
  // transfer.
  bool paused = false;
  // Tells complete() that on_body stopped the transfer itself, so the failure can be named better
  // than libcurl's write error.
  bool body_without_head = false;
  std::unique_ptr<CurlWebSocket> ws;  // a WebSocket transfer
  std::vector<CertificatePin> pins;   // checked against the server's chain before the request
  std::string host;
  bool pin_rejected = false;

  // This body runs before the members are destroyed, so the URL, the password and the body reader
  // still exist while libcurl cleans up the easy handle.
  ~CurlTransfer() {
    if (header_list != nullptr) lib->slist_free_all(header_list);
    if (easy != nullptr) lib->easy_cleanup(easy);
    if (file != nullptr) std::fclose(file);
  }
  // Does nothing without a sink. That is the case for a WebSocket, whose events go through ws
  // instead.
  void send(TransferEvent event) {
    if (sink) (*sink)(std::move(event));
  }
};

// libcurl's long options; saturates where long is narrower than 64 bits.
long as_long(std::int64_t v) {
  return static_cast<long>(std::clamp<std::int64_t>(v, std::numeric_limits<long>::min(),
                                                    std::numeric_limits<long>::max()));
}

// Runs a callback body; nothing may unwind into libcurl.
template <class F, class R>
R guarded(F&& f, R on_failure) {
  try {
    return f();
  } catch (const std::exception& e) {
    lumo::log::error(kLogTarget, "transfer callback failed: {}", e.what());
  } catch (...) {
    lumo::log::error(kLogTarget, "transfer callback failed");
  }
  // Reached only after an exception. The header and body callbacks give 0 here, which differs from
  // the size of any non-empty chunk and so makes libcurl end the transfer; on_read and
  // on_prerequest give their abort codes, while on_progress gives 0, which lets the transfer go
  // on.
  return on_failure;
}

// libcurl calls this for each header line, the empty line that closes a block included. Lines are
// collected in headers until a final response's empty line turns them into one Head event.
// Returning total tells libcurl that the line was consumed, even when it was ignored.
size_t on_header(char* buffer, size_t size, size_t nitems, void* userdata) {
  size_t total = size * nitems;
  auto* t = static_cast<CurlTransfer*>(userdata);
  return guarded(
      [&]() -> size_t {
        std::string line = utf8::to_valid_lossy(std::string_view(buffer, total));
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        if (line.starts_with("HTTP/")) {
          // A new status line starts a new block, so headers gathered for an earlier one are
          // thrown away. With 103, its headers, then 200, only the headers after the 200 reach the
          // Head event.
          t->status = detail::parse_status_line(line);
          t->headers.clear();
        } else if (!line.empty()) {
          // Header lines that come after the head, such as trailers behind a chunked body, are
          // ignored.
          if (!t->head_reported) {
            std::size_t colon = line.find(':');
            if (colon != std::string::npos) {
              auto trim = [](std::string_view s) {
                return std::string(text::ascii_trim(s, " \t"));
              };
              std::string_view v(line);
              t->headers.emplace_back(trim(v.substr(0, colon)), trim(v.substr(colon + 1)));
            }
          }
        } else if (!t->head_reported && (t->status >= 200 || t->status == 101)) {
          // The end of a final block, or of a 101 upgrade. The empty line after another 1xx status
          // does not get here, so the code keeps waiting for the next status line. Setting the
          // flag is also what lets on_body accept data.
          t->head_reported = true;
          if (t->ws) {
            // A WebSocket gets no Head event. Its outcome is settled in run(), once libcurl
            // reports the handshake as finished.
            t->ws->set_subprotocol(websocket_subprotocol(t->headers));
            return total;
          }
          char* effective = nullptr;
          // The requested URL stands in when libcurl cannot give the effective one.
          std::string url = t->url;
          if (t->lib->easy_getinfo(t->easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK &&
              effective != nullptr) {
            url = utf8::to_valid_lossy(effective);
          }
          Headers headers = std::move(t->headers);
          t->headers.clear();
          // Worked out before the headers are moved into the event below.
          std::optional<std::uint64_t> length = detail::response_content_length(headers);
          t->send(transfer_event::Head{
              ResponseHead{length, std::move(headers), std::move(url), t->status}});
        }
        return total;
      },
      size_t{0});
}

// Hands over one chunk for one credit. With a credit of 2, two chunks are delivered and the third
// pauses the transfer; libcurl keeps the refused chunk and offers it again after a grant resumes
// the transfer. This is how a slow consumer holds back the server without unbounded buffering
// here.
size_t on_body(char* buffer, size_t size, size_t nitems, void* userdata) {
  size_t total = size * nitems;
  auto* t = static_cast<CurlTransfer*>(userdata);
  return guarded(
      [&]() -> size_t {
        if (!t->head_reported) {
          // Nothing would ever grant credit to a body without a head: end the transfer instead of
          // leaving it paused forever.
          t->body_without_head = true;
          // Returning less than total makes libcurl fail the transfer, and complete() then reports
          // that there was no response.
          return 0;
        }
        if (t->credit == 0) {
          t->paused = true;
          return CURL_WRITEFUNC_PAUSE;
        }
        --t->credit;
        // The bytes are copied because the buffer belongs to libcurl and is valid only during this
        // call.
        t->send(transfer_event::Body{std::string(buffer, total)});
        return total;
      },
      size_t{0});
}

// libcurl calls this often, even when nothing has moved. Upload counts of 0, 100, 100 and 250
// produce two events, for 100 and for 250. A total of 0 means that libcurl does not know the size,
// so the event then carries none.
int on_progress(void* userdata, curl_off_t, curl_off_t, curl_off_t ultotal, curl_off_t ulnow) {
  auto* t = static_cast<CurlTransfer*>(userdata);
  return guarded(
      [&] {
        if (ulnow >= 0 && static_cast<std::uint64_t>(ulnow) > t->highest_sent) {
          t->highest_sent = static_cast<std::uint64_t>(ulnow);
          std::optional<std::uint64_t> total;
          if (ultotal > 0) total = static_cast<std::uint64_t>(ultotal);
          t->send(transfer_event::UploadProgress{total, t->highest_sent});
        }
        return 0;
      },
      0);
}

// Fills libcurl's buffer from whichever body source set_up chose: memory, file or stream.
// Returning 0 ends the body. A body of 10 bytes in memory read with room for 4 gives 4, 4, 2 and
// then 0.
size_t on_read(char* buffer, size_t size, size_t nitems, void* userdata) {
  size_t room = size * nitems;
  auto* t = static_cast<CurlTransfer*>(userdata);
  return guarded(
      [&]() -> size_t {
        if (t->bytes) {
          size_t n = std::min(room, t->bytes->size() - t->bytes_pos);
          std::memcpy(buffer, t->bytes->data() + t->bytes_pos, n);
          t->bytes_pos += n;
          return n;
        }
        if (t->file != nullptr) {
          size_t n = std::fread(buffer, 1, room, t->file);
          // fread returns 0 both at the end of the file and on an error. Without this check a read
          // error would look like a complete body.
          if (n == 0 && std::ferror(t->file)) return CURL_READFUNC_ABORT;
          return n;
        }
        if (t->reader) {
          auto n = t->reader->read(buffer, room);
          // A failed read aborts the transfer, because returning 0 would tell libcurl that the
          // body had ended normally.
          return n ? *n : CURL_READFUNC_ABORT;
        }
        return 0;
      },
      size_t{CURL_READFUNC_ABORT});
}

// The DER bytes of the first PEM block of `pem`; empty when there is none.
std::string pem_to_der(std::string_view pem) {
  constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  const std::size_t begin = pem.find(kBegin);
  if (begin == std::string_view::npos) return {};
  const std::size_t body = begin + kBegin.size();
  // The search for the end mark starts behind the begin mark, so an end mark that stands earlier
  // in the text is not paired with it.
  const std::size_t end = pem.find(kEnd, body);
  if (end == std::string_view::npos) return {};
  std::string base64(pem.substr(body, end - body));
  gsize size = 0;
  // The decoder skips the line breaks inside the block. The length has to come from size, since
  // DER data can contain zero bytes.
  const lumo::CPtr<guchar, g_free> bytes{g_base64_decode(base64.c_str(), &size)};
  return std::string(reinterpret_cast<const char*>(bytes.get()), size);
}

// The certificates the server sent in its handshake (leaf first), as DER, from libcurl's
// certificate information.
std::vector<std::string> server_chain(const CurlLibrary& lib, CURL* easy) {
  // Stays empty when libcurl has no certificate information. Both users treat that as a refusal:
  // on_prerequest aborts the request, and accepting a trust query fails for lack of a key.
  std::vector<std::string> chain;
  curl_certinfo* info = nullptr;
  if (lib.easy_getinfo(easy, CURLINFO_CERTINFO, &info) != CURLE_OK || info == nullptr) return chain;
  for (int i = 0; i < info->num_of_certs; ++i) {
    // Each certificate is a list of "name:value" texts, and the one beginning with "Cert:" carries
    // the PEM. The search stops at that field, and a certificate that does not decode adds nothing
    // to the chain.
    for (curl_slist* field = info->certinfo[i]; field != nullptr; field = field->next) {
      std::string_view text(field->data != nullptr ? field->data : "");
      if (!text.starts_with("Cert:")) continue;
      std::string der = pem_to_der(text.substr(5));
      if (!der.empty()) chain.push_back(std::move(der));
      break;
    }
  }
  return chain;
}

// Called once the connection (and its TLS handshake) is up, before the request is written: a
// pinned host's chain must hold one of its pinned keys, else the transfer stops here.
int on_prerequest(void* userdata, char*, char*, int, int) {
  auto* t = static_cast<CurlTransfer*>(userdata);
  return guarded(
      [&]() -> int {
        // An empty chain is refused like one without a matching key, since nothing in it could
        // prove a pin.
        const std::vector<std::string> chain = server_chain(*t->lib, t->easy);
        // libcurl has verified the chain by the time it asks (verification stays on).
        if (!chain.empty() && pin_decision(t->pins, t->host, chain, true) == PinDecision::Accept) {
          return CURL_PREREQFUNC_OK;
        }
        // The abort reaches run() as an ordinary libcurl error. This flag lets it be reported as a
        // pin mismatch, for plain transfers and WebSockets alike.
        t->pin_rejected = true;
        return CURL_PREREQFUNC_ABORT;
      },
      int{CURL_PREREQFUNC_ABORT});
}

HttpError pin_mismatch_error() {
  return HttpError::tls("the server's certificate chain holds no pinned key");
}

// Used when the client rejects the chain, when it accepts one from which no key can be computed,
// and as a fallback when no earlier verification error was kept.
HttpError untrusted_error() {
  return HttpError::tls("the server's certificate was not trusted");
}

// Before a transfer whose client decides on server certificates: handshake-only connections
// (nothing of the request is written) read the server's chain, first with the usual verification,
// then, when that refuses the chain, without it; the client's answer to the TrustQuery then starts
// the transfer, or ends it. An accepted chain is bound to the server key the client was shown.
struct TrustCheck {
  const CurlLibrary* lib = nullptr;
  // Held here until the answer arrives, then moved out to start the real transfer. On failure or
  // cancellation its sink receives the Failed event.
  std::unique_ptr<StartRecord> record;
  CURL* easy = nullptr;  // the handshake in progress; none while the query waits
  bool added = false;
  // True for the first handshake and false for the second look. When a handshake succeeds, this
  // value becomes chain_verified.
  bool verifying = true;
  bool chain_verified = false;
  std::vector<std::string> chain;
  std::optional<HttpError> verify_error;  // why the usual verification refused the chain
  std::uint64_t reply_slot = 0;           // nonzero while the query waits for its answer
  std::uint32_t credit = 0;               // granted before the transfer started

  // An easy handle that is still in the multi handle has to be removed first, which take_check
  // does.
  ~TrustCheck() {
    if (easy != nullptr) lib->easy_cleanup(easy);
  }
};

// Reads one of libcurl's microsecond timers. A value that is unavailable or negative gives none
// instead of a misleading zero.
std::optional<Duration> micros(const CurlLibrary& lib, CURL* easy, CURLINFO info) {
  curl_off_t value = 0;
  if (lib.easy_getinfo(easy, info, &value) != CURLE_OK || value < 0) return std::nullopt;
  return std::chrono::microseconds(value);
}

// Reads the figures of a finished transfer, so it has to run before the easy handle is cleaned up.
// A value that libcurl does not supply leaves its field unset.
TransferInfo read_info(const CurlLibrary& lib, CURL* easy) {
  TransferInfo info;
  curl_off_t size = 0;
  if (lib.easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &size) == CURLE_OK && size >= 0) {
    info.bytes_sent = static_cast<std::uint64_t>(size);
  }
  if (lib.easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &size) == CURLE_OK && size >= 0) {
    info.bytes_received = static_cast<std::uint64_t>(size);
  }
  long version = 0;
  if (lib.easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version) == CURLE_OK) {
    switch (version) {
      case 1: info.http_version = "http/1.0"; break;
      case 2: info.http_version = "http/1.1"; break;
      case 3: info.http_version = "h2"; break;
      case 30: info.http_version = "h3"; break;
      default: break;
    }
  }
  char* ip = nullptr;
  if (lib.easy_getinfo(easy, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip != nullptr) {
    info.remote_address = utf8::to_valid_lossy(ip);
  }
  std::optional<Duration> dns = micros(lib, easy, CURLINFO_NAMELOOKUP_TIME_T);
  std::optional<Duration> connect = micros(lib, easy, CURLINFO_CONNECT_TIME_T);
  info.dns_time = dns;
  // libcurl measures both times from the start of the transfer, so the connect phase is their
  // difference: with 20 ms for the lookup and 50 ms until connected, it took 30 ms. The lower
  // bound of zero guards against timers that come out in the other order.
  if (dns && connect) info.connect_time = std::max(*connect - *dns, Duration::zero());
  curl_off_t app = 0;
  // The timer stays 0 when there was no TLS handshake, and tls_time is then left unset. Otherwise
  // 120 ms on this timer with a connect time of 50 ms gives 70 ms for TLS.
  if (connect && lib.easy_getinfo(easy, CURLINFO_APPCONNECT_TIME_T, &app) == CURLE_OK && app > 0) {
    info.tls_time = std::max(Duration(std::chrono::microseconds(app)) - *connect, Duration::zero());
  }
  info.first_byte_time = micros(lib, easy, CURLINFO_STARTTRANSFER_TIME_T);
  info.total_time = micros(lib, easy, CURLINFO_TOTAL_TIME_T);
  long connects = 0;
  if (lib.easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK) {
    // No new connection was opened for this transfer, so it must have run over an existing one.
    info.reused_connection = connects == 0;
  }
  return info;
}

// The worker thread's loop and tables.
class Worker {
 public:
  // The shared state must have a library by now; the start methods check that before they call
  // spawn_worker.
  explicit Worker(CurlShared& shared) : shared_(shared), lib_(*shared.lib) {}

  // Each round waits, applies the queued commands, lets libcurl work, settles finished handles and
  // then serves the WebSockets. libcurl's callbacks and the commands run on this one thread, which
  // is why the tables below need no lock. The first round skips the wait and goes straight to the
  // queue.
  [[noreturn]] void run() {
    pthread_setname_np(pthread_self(), "lumo-http-curl");
    bool first = true;
    for (;;) {
      if (!first) {
        // Sleeps for at most 1000 ms. Activity on a transfer, a wakeup from enqueue, or data on
        // one of the sockets in wait_ ends the sleep sooner. The WebSocket sockets are passed in
        // because libcurl no longer watches a connect-only connection once its handshake is over.
        lib_.multi_poll(shared_.multi, wait_.data(), static_cast<unsigned>(wait_.size()), 1000,
                        nullptr);
      }
      first = false;
      std::deque<CurlCommand> commands;
      {
        std::lock_guard lock(shared_.mutex);
        // The queue is taken over whole, so the commands run without the mutex held. A sink called
        // from apply() may itself grant credit or cancel, which locks the same mutex and would
        // otherwise deadlock.
        commands.swap(shared_.queue);
      }
      for (CurlCommand& command : commands) apply(command);
      commands.clear();
      int running = 0;
      lib_.multi_perform(shared_.multi, &running);
      int left = 0;
      while (CURLMsg* msg = lib_.multi_info_read(shared_.multi, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        // Both values are copied out first, because the message is no longer valid once its handle
        // has been removed from the multi handle.
        CURL* easy = msg->easy_handle;
        CURLcode result = msg->data.result;
        if (auto check = check_ids_.find(easy); check != check_ids_.end()) {
          std::uint64_t id = check->second;
          // Erased before handshake_done, which frees this easy handle and may create another for
          // the second look. The new handle could get the same address, and its entry must not be
          // the one erased.
          check_ids_.erase(check);
          handshake_done(id, result);
          continue;
        }
        auto by_handle = ids_.find(easy);
        if (by_handle == ids_.end()) continue;
        std::uint64_t id = by_handle->second;
        ids_.erase(by_handle);
        auto node = transfers_.find(id);
        if (node == transfers_.end()) continue;
        if (node->second->ws) {
          // A connected WebSocket keeps its handle in the multi handle: removing it would close the
          // connection.
          CurlTransfer& ws = *node->second;
          if (ws.pin_rejected) {
            // The mismatch is reported here, and free_transfer below then closes the connection.
            ws.ws->end(ws_event::WsFailed{pin_mismatch_error()});
          } else if (ws.ws->complete_handshake(easy, result, ws.status)) {
            continue;
          }
          free_transfer(id);
          continue;
        }
        // The transfer leaves both tables before its last events are sent. The local pointer keeps
        // the easy handle alive until complete() has read the metrics from it.
        std::unique_ptr<CurlTransfer> t = std::move(node->second);
        transfers_.erase(node);
        lib_.multi_remove_handle(shared_.multi, easy);
        t->added = false;
        complete(*t, result);
      }
      // Runs every round, so messages queued by the commands above go out without waiting for
      // socket activity.
      websocket_pass();
    }
  }

 private:
  // Carries out one command on the worker thread. A command whose id is no longer known has come
  // too late and is ignored, except that a WebSocket send still gets its answer. An exception ends
  // that command alone, and the loop goes on with the next one.
  void apply(CurlCommand& command) {
    guarded(
        [&] {
          if (auto* start = std::get_if<StartTransfer>(&command)) {
            set_up(std::move(start->record));
          } else if (auto* answer = std::get_if<QueryAnswer>(&command)) {
            on_query_answer(*answer);
          } else if (auto* grant = std::get_if<GrantCredit>(&command)) {
            if (auto check = checks_.find(grant->id); check != checks_.end()) {
              // There is no transfer to credit yet. on_query_answer passes the sum on when the
              // transfer starts.
              check->second->credit += grant->n;
              return 0;
            }
            auto it = transfers_.find(grant->id);
            if (it == transfers_.end()) return 0;
            CurlTransfer& t = *it->second;
            if (t.ws) {
              t.ws->grant_credit(grant->n);
              return 0;
            }
            // Added in 64 bits and then capped, so a large grant cannot wrap round to a small
            // credit: 4294967290 plus 10 becomes 4294967295, not 4.
            std::uint64_t sum = std::uint64_t{t.credit} + grant->n;
            t.credit = static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, UINT32_MAX));
            if (t.paused) {
              // Cleared before resuming, because easy_pause may deliver the held chunk at once
              // through on_body, which can use up the credit and pause again. Clearing it
              // afterwards would wipe out that new pause, and later grants would never resume the
              // transfer.
              t.paused = false;
              lib_.easy_pause(t.easy, CURLPAUSE_CONT);
            }
          } else if (auto* cancel = std::get_if<CancelTransfer>(&command)) {
            if (auto check = checks_.find(cancel->id); check != checks_.end()) {
              std::unique_ptr<TrustCheck> c = take_check(check->first);
              send_failure(*c->record, HttpError::cancelled());
              return 0;
            }
            auto it = transfers_.find(cancel->id);
            if (it == transfers_.end()) return 0;
            std::unique_ptr<CurlTransfer> t = std::move(it->second);
            transfers_.erase(it);
            if (t->added) {
              // The entry goes together with the handle, since a later easy handle may be given
              // the same address.
              ids_.erase(t->easy);
              lib_.multi_remove_handle(shared_.multi, t->easy);
              t->added = false;
            }
            t->send(transfer_event::Failed{HttpError::cancelled()});
            // Dropping the sink makes the cancellation the last event that this transfer can send.
            // A WebSocket has no such sink and is told through its own cancel() below.
            t->sink.reset();
            if (t->ws) t->ws->cancel();
          } else if (auto* ws_send = std::get_if<WsSend>(&command)) {
            auto it = transfers_.find(ws_send->id);
            if (it == transfers_.end() || !it->second->ws) {
              // The callback is answered even though the WebSocket is gone, so that the sender is
              // not left waiting for a result.
              ws_send->done(std::unexpected(ws_closed_error()));
              return 0;
            }
            it->second->ws->send(it->second->easy, std::move(ws_send->message),
                                 std::move(ws_send->done));
          } else if (auto* ws_close = std::get_if<WsClose>(&command)) {
            auto it = transfers_.find(ws_close->id);
            if (it != transfers_.end() && it->second->ws) {
              it->second->ws->close(it->second->easy, ws_close->code, ws_close->reason);
            }
          }
          return 0;
        },
        0);
  }

  // Turns a record into a running transfer, or into a trust check that comes back here later with
  // the same record. Whatever goes wrong on the way is sent to the record's sink, and nothing
  // stays in the tables. Options have to be set before the handle is added, because libcurl may
  // start on it in the next multi_perform.
  void set_up(std::unique_ptr<StartRecord> record) {
    if (record->trust_queries && !record->ws_sink && !record->trusted_key && record->verify) {
      std::optional<Url> url = Url::parse(record->transfer.url);
      if (url && url->scheme() == "https") {
        auto check = std::make_unique<TrustCheck>();
        check->lib = &lib_;
        check->record = std::move(record);
        std::uint64_t id = check->record->id;
        // Stored before the handshake starts, because start_handshake looks the check up by its
        // id.
        checks_[id] = std::move(check);
        start_handshake(id);
        return;
      }
    }
    TransferEventSink sink = record->sink;
    WsEventSink ws_sink = record->ws_sink;
    // A record has one of the two sinks, so error is moved only once.
    auto fail = [&](HttpError error) {
      if (sink) (*sink)(transfer_event::Failed{std::move(error)});
      if (ws_sink) (*ws_sink)(ws_event::WsFailed{std::move(error)});
    };
    CURL* easy = lib_.easy_init();
    if (easy == nullptr) {
      fail(HttpError::other("libcurl could not start a transfer"));
      return;
    }
    auto t = std::make_unique<CurlTransfer>();
    t->lib = &lib_;
    // From here t owns the easy handle, and dropping t on the early returns below is what frees
    // it.
    t->easy = easy;
    t->url = record->transfer.url;
    t->sink = sink;
    if (ws_sink) t->ws = std::make_unique<CurlWebSocket>(ws_sink, ws_api());
    // The record is destroyed when this method returns, so whatever the callbacks need later is
    // moved or copied into t.
    PreparedTransfer& pt = record->transfer;
    // Left empty for a stream of unknown length, which becomes -1 in the size given to libcurl.
    std::optional<std::uint64_t> body_size;
    bool has_body = !std::holds_alternative<PreparedNone>(pt.body);
    if (std::holds_alternative<PreparedNone>(pt.body)) {
      body_size = 0;
    } else if (auto* b = std::get_if<BytesBody>(&pt.body)) {
      // A body without data becomes an empty string, so on_read still finds a memory source and
      // ends the body at once.
      t->bytes = b->data ? b->data : std::make_shared<const std::string>();
      body_size = t->bytes->size();
    } else if (auto* f = std::get_if<PreparedFile>(&pt.body)) {
      t->file = std::fopen(f->path.c_str(), "rb");
      if (t->file == nullptr) {
        // errno is turned into text before t is dropped, since the cleanup could overwrite it.
        std::string message = std::system_category().message(errno);
        t.reset();
        fail(HttpError::other(std::move(message)));
        return;
      }
      body_size = f->length;
    } else if (auto* s = std::get_if<StreamBody>(&pt.body)) {
      // Taking the reader empties the slot, so a stream can be sent once. A second transfer with
      // the same body fails here instead of sending an empty one.
      t->reader = s->slot ? s->slot->take() : nullptr;
      if (!t->reader) {
        t.reset();
        fail(HttpError::other("the request body stream was already sent"));
        return;
      }
      body_size = s->length;
    }
    // libcurl receives the URL as a C string, which would end at an embedded NUL and name a
    // different resource. The copy for the error message is made before t, the owner of the URL,
    // is dropped.
    if (t->url.find('\0') != std::string::npos) {
      std::string url = without_userinfo(t->url);
      t.reset();
      fail(HttpError::bad_url(std::move(url)));
      return;
    }

    // easy_setopt is variadic and reads its argument as the type that the option expects. These
    // helpers convert literals such as 1 to a real long or curl_off_t; a plain int could be
    // misread where the sizes differ.
    auto setl = [&](CURLoption option, long value) { lib_.easy_setopt(easy, option, value); };
    auto setoff = [&](CURLoption option, curl_off_t value) {
      lib_.easy_setopt(easy, option, value);
    };
    auto setp = [&](CURLoption option, const void* value) {
      lib_.easy_setopt(easy, option, value);
    };
    lib_.easy_setopt(easy, CURLOPT_URL, t->url.c_str());
    // Keeps libcurl from using signals for its timeouts, since signal handling is shared by all
    // threads of the process.
    setl(CURLOPT_NOSIGNAL, 1);
    // A redirect is not followed here; the 3xx response reaches the sink as an ordinary head.
    setl(CURLOPT_FOLLOWLOCATION, 0);
    lib_.easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header);
    setp(CURLOPT_HEADERDATA, t.get());
    setl(CURLOPT_CONNECTTIMEOUT_MS, as_long(detail::to_millis(pt.connect_timeout)));
    // This limit covers the whole transfer, body included. It is not set for a WebSocket, which is
    // meant to stay open.
    if (record->timeout && !t->ws) {
      setl(CURLOPT_TIMEOUT_MS, as_long(detail::to_millis(*record->timeout)));
    }
    if (t->ws) {
      // With the value 2 libcurl performs the WebSocket upgrade, then leaves the connection to the
      // ws_send and ws_recv calls. The value 1 in start_handshake stops earlier, after connecting.
      setl(CURLOPT_CONNECT_ONLY, 2);
    } else {
      lib_.easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body);
      setp(CURLOPT_WRITEDATA, t.get());
      setl(CURLOPT_BUFFERSIZE, 65536);
      // Together with the next option this ends a transfer that stays below 1 byte per second for
      // the computed number of seconds, so a silent server cannot hold it forever.
      setl(CURLOPT_LOW_SPEED_LIMIT, 1);
      setl(CURLOPT_LOW_SPEED_TIME, as_long(detail::stall_seconds(pt.connect_timeout)));
      // HTTP/2 is offered on TLS connections only; plain http stays on HTTP/1.1.
      setl(CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
      // libcurl calls on_progress only when its progress reporting is switched on.
      setl(CURLOPT_NOPROGRESS, 0);
      lib_.easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &on_progress);
      setp(CURLOPT_XFERINFODATA, t.get());
      // Through a proxy's tunnel, the CONNECT answer must never be taken for the response.
      setl(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1);
      curl_off_t size = body_size ? static_cast<curl_off_t>(*body_size) : -1;
      auto set_reader = [&] {
        lib_.easy_setopt(easy, CURLOPT_READFUNCTION, &on_read);
        setp(CURLOPT_READDATA, t.get());
      };
      if (pt.method == "HEAD") {
        // A custom request named HEAD would leave libcurl waiting for a body that never comes;
        // this option tells it not to expect one.
        setl(CURLOPT_NOBODY, 1);
      } else if (pt.method == "POST") {
        // Also taken for a POST without a body: its size is 0, and on_read finds no source and
        // ends the body at once.
        setl(CURLOPT_POST, 1);
        set_reader();
        setoff(CURLOPT_POSTFIELDSIZE_LARGE, size);
      } else if (has_body) {
        // An upload is sent as PUT by default, so any other method that has a body needs its name
        // set as well.
        setl(CURLOPT_UPLOAD, 1);
        set_reader();
        setoff(CURLOPT_INFILESIZE_LARGE, size);
        if (pt.method != "PUT") lib_.easy_setopt(easy, CURLOPT_CUSTOMREQUEST, pt.method.c_str());
      } else if (pt.method != "GET") {
        lib_.easy_setopt(easy, CURLOPT_CUSTOMREQUEST, pt.method.c_str());
      }
    }
    for (const auto& [name, value] : pt.headers) {
      std::string line = name + ": " + value;
      // A header line with a NUL would be cut short when passed as a C string, so it is left out
      // and the remaining ones are still sent.
      if (line.find('\0') != std::string::npos) continue;
      // slist_append returns null on failure and leaves the existing list as it was. Keeping the
      // old pointer then loses one header, not the whole list.
      curl_slist* list = lib_.slist_append(t->header_list, line.c_str());
      if (list != nullptr) t->header_list = list;
    }
    if (t->ws) {
      if (const auto line = websocket_protocol_line(pt.subprotocols)) {
        curl_slist* list = lib_.slist_append(t->header_list, line->c_str());
        if (list != nullptr) t->header_list = list;
      }
    }
    // libcurl does not copy this list, so t keeps it until the easy handle is done.
    if (t->header_list != nullptr) setp(CURLOPT_HTTPHEADER, t->header_list);
    if (record->identity && record->identity->pkcs12) {
      curl_blob blob{const_cast<char*>(record->identity->pkcs12->data()),
                     record->identity->pkcs12->size(), CURL_BLOB_COPY};
      setp(CURLOPT_SSLCERT_BLOB, &blob);
      lib_.easy_setopt(easy, CURLOPT_SSLCERTTYPE, "P12");
      // A password containing a NUL cannot be passed as a C string, so none is set in that case.
      if (record->identity->password.find('\0') == std::string::npos) {
        t->password = record->identity->password;
        lib_.easy_setopt(easy, CURLOPT_KEYPASSWD, t->password.c_str());
      }
    }
    if (record->ca_bundle) lib_.easy_setopt(easy, CURLOPT_CAINFO, record->ca_bundle->c_str());
    if (record->trusted_key || !record->verify) {
      // Decided by the client on a chain it was shown: a connection of its own, to a server with
      // the accepted key, that no other transfer reuses.
      if (record->trusted_key) {
        // When verification is off, this key is what ties the connection to the chain that the
        // client accepted.
        lib_.easy_setopt(easy, CURLOPT_PINNEDPUBLICKEY, record->trusted_key->c_str());
      }
      if (!record->verify) {
        setl(CURLOPT_SSL_VERIFYPEER, 0);
        // The host name check is a separate option, so both have to be turned off for a chain the
        // client accepted in spite of a failed verification.
        setl(CURLOPT_SSL_VERIFYHOST, 0);
      }
      setl(CURLOPT_FRESH_CONNECT, 1);
      setl(CURLOPT_FORBID_REUSE, 1);
      setl(CURLOPT_SSL_SESSIONID_CACHE, 0);
    }
    if (!record->pins.empty()) {
      // The whole chain is checked from the pre-request callback. A reused connection or a resumed
      // TLS session would bring no certificates to check, so a pinned transfer always makes (and
      // keeps to itself) a connection of its own, with a full handshake.
      t->pins = std::move(record->pins);
      t->host = std::move(record->host);
      // The result of setting the option doubles as a test for whether this libcurl knows the
      // callback.
      if (lib_.easy_setopt(easy, CURLOPT_PREREQFUNCTION, &on_prerequest) == CURLE_OK) {
        setp(CURLOPT_PREREQDATA, t.get());
        // Without this libcurl collects no certificates, server_chain would come back empty, and
        // every pinned transfer would be refused.
        setl(CURLOPT_CERTINFO, 1);
        setl(CURLOPT_FRESH_CONNECT, 1);
        // A WebSocket keeps its connection to itself anyway; closing it at the end of the
        // handshake would end the WebSocket.
        if (!t->ws) setl(CURLOPT_FORBID_REUSE, 1);
        setl(CURLOPT_SSL_SESSIONID_CACHE, 0);
      } else if (auto leaf = curl_pinned_public_key(t->pins, t->host)) {
        // A libcurl without the callback (before 7.80.0) checks the server's own key only.
        lib_.easy_setopt(easy, CURLOPT_PINNEDPUBLICKEY, leaf->c_str());
      }
    }

    CURLMcode added = lib_.multi_add_handle(shared_.multi, easy);
    if (added != CURLM_OK) {
      // The handle never joined the multi handle, so it can be freed directly.
      t.reset();
      fail(HttpError::other("libcurl refused the transfer (" + std::to_string(added) + ")"));
      return;
    }
    t->added = true;
    ids_[easy] = record->id;
    // Moving the pointer leaves the CurlTransfer at the same address, which matters because
    // libcurl's callbacks hold that address.
    transfers_[record->id] = std::move(t);
  }

  // Starts the handshake-only connection of a trust check.
  void start_handshake(std::uint64_t id) {
    // Runs once with verification and, if that refuses the chain, once more without it. The check
    // must already be in checks_ and have no easy handle left from an earlier attempt.
    TrustCheck& c = *checks_.at(id);
    const StartRecord& r = *c.record;
    CURL* easy = lib_.easy_init();
    if (easy == nullptr) {
      // Takes the check out of the table but keeps it alive until its sink has been told.
      std::unique_ptr<TrustCheck> gone = take_check(id);
      send_failure(*gone->record, HttpError::other("libcurl could not start a transfer"));
      return;
    }
    c.easy = easy;
    auto setl = [&](CURLoption option, long value) { lib_.easy_setopt(easy, option, value); };
    lib_.easy_setopt(easy, CURLOPT_URL, r.transfer.url.c_str());
    setl(CURLOPT_NOSIGNAL, 1);
    setl(CURLOPT_CONNECT_ONLY, 1);
    setl(CURLOPT_CERTINFO, 1);
    // The point of this connection is to see the certificates. A reused connection or a resumed
    // session would not bring them, so both are ruled out here, and the connection is not kept for
    // others.
    setl(CURLOPT_FRESH_CONNECT, 1);
    setl(CURLOPT_FORBID_REUSE, 1);
    setl(CURLOPT_SSL_SESSIONID_CACHE, 0);
    setl(CURLOPT_CONNECTTIMEOUT_MS, as_long(detail::to_millis(r.transfer.connect_timeout)));
    if (r.ca_bundle) lib_.easy_setopt(easy, CURLOPT_CAINFO, r.ca_bundle->c_str());
    if (r.identity && r.identity->pkcs12) {
      // A server that asks for the client's certificate gets it in the check's handshake too.
      curl_blob blob{const_cast<char*>(r.identity->pkcs12->data()), r.identity->pkcs12->size(),
                     CURL_BLOB_COPY};
      lib_.easy_setopt(easy, CURLOPT_SSLCERT_BLOB, &blob);
      lib_.easy_setopt(easy, CURLOPT_SSLCERTTYPE, "P12");
      if (r.identity->password.find('\0') == std::string::npos) {
        lib_.easy_setopt(easy, CURLOPT_KEYPASSWD, r.identity->password.c_str());
      }
    }
    if (!c.verifying) {
      setl(CURLOPT_SSL_VERIFYPEER, 0);
      setl(CURLOPT_SSL_VERIFYHOST, 0);
    }
    if (lib_.multi_add_handle(shared_.multi, easy) != CURLM_OK) {
      std::unique_ptr<TrustCheck> gone = take_check(id);
      send_failure(*gone->record, HttpError::other("libcurl refused the transfer"));
      return;
    }
    c.added = true;
    check_ids_[easy] = id;
  }

  // A trust check's handshake ended: ask the client about the chain, look again without
  // verification, or fail as the transfer would have.
  void handshake_done(std::uint64_t id, CURLcode result) {
    TrustCheck& c = *checks_.at(id);
    // The chain has to be read now, because the easy handle is freed a few lines further down.
    if (result == CURLE_OK) c.chain = server_chain(lib_, c.easy);
    lib_.multi_remove_handle(shared_.multi, c.easy);
    c.added = false;
    lib_.easy_cleanup(c.easy);
    // Cleared so that the destructor does not free the handle a second time, and so that a second
    // look can store its own.
    c.easy = nullptr;
    if (result == CURLE_OK) {
      c.chain_verified = c.verifying;
      // Nonzero marks the check as waiting for its answer. It then stays in checks_ without a
      // connection until the client answers or cancels.
      c.reply_slot = 1;
      std::optional<Url> url = Url::parse(c.record->transfer.url);
      TrustQuery query{url ? url->host() : std::string(), c.chain, c.chain_verified};
      if (c.record->sink) {
        (*c.record->sink)(transfer_event::TransportQuery{std::move(query), c.reply_slot});
      }
      return;
    }
    const char* text = lib_.easy_strerror(result);
    HttpError error =
        detail::map_curl_error(result, utf8::to_valid_lossy(text != nullptr ? text : ""));
    // Only a refused certificate leads to the second look; a failed lookup or a timeout ends the
    // check at once. For a self-signed server the first handshake fails here, the second succeeds,
    // and the query goes out with its verified flag false.
    if (c.verifying && result == CURLE_PEER_FAILED_VERIFICATION) {
      // Kept for the case where the client leaves the decision to the usual verification, which
      // then fails with this original reason.
      c.verify_error = std::move(error);
      c.verifying = false;
      start_handshake(id);
      return;
    }
    std::unique_ptr<TrustCheck> gone = take_check(id);
    send_failure(*gone->record, std::move(error));
  }

  // The client's answer to a trust check's query: the transfer starts (bound to the shown key
  // when the client accepted it) or fails.
  void on_query_answer(QueryAnswer& answer) {
    auto found = checks_.find(answer.id);
    if (found == checks_.end() || found->second->reply_slot == 0 ||
        found->second->reply_slot != answer.reply_slot) {
      return;
    }
    // The check leaves the table first, so a repeated answer finds nothing.
    std::unique_ptr<TrustCheck> c = take_check(answer.id);
    std::unique_ptr<StartRecord> record = std::move(c->record);
    switch (answer.reply.kind) {
      case QueryReply::Kind::Accept: {
        std::optional<Sha256> key;
        if (!c->chain.empty()) {
          const std::string& leaf = c->chain.front();
          key = spki_pin_hash(
              std::span(reinterpret_cast<const unsigned char*>(leaf.data()), leaf.size()));
        }
        // Without the key of the leaf certificate the transfer could not be bound to the server
        // that the client was shown, so even an accepted chain fails.
        if (!key) {
          send_failure(*record, untrusted_error());
          return;
        }
        record->trusted_key = pin_text(PinValue{PinValue::kSpkiSha256, *key});
        // A chain that passed verification keeps it switched on for the transfer; one accepted
        // despite a failure is held by the key alone.
        record->verify = c->chain_verified;
        break;
      }
      case QueryReply::Kind::Reject: send_failure(*record, untrusted_error()); return;
      case QueryReply::Kind::Cancel: send_failure(*record, HttpError::cancelled()); return;
      case QueryReply::Kind::Default:
      case QueryReply::Kind::Credentials:
        // No decision from the client means that the usual verification counts. A refused chain
        // fails with the error from the first handshake, while a verified one goes on without
        // being bound to a key.
        if (!c->chain_verified) {
          send_failure(*record, c->verify_error.value_or(untrusted_error()));
          return;
        }
        break;
    }
    // Keeps set_up from starting another check. In the undecided case above no key is set and
    // verify is still true, so without this line the same query would come round again.
    record->trust_queries = false;
    // Read before the record is moved into set_up.
    std::uint64_t id = record->id;
    std::uint32_t credit = c->credit;
    set_up(std::move(record));
    if (credit > 0) {
      // set_up may have failed, in which case there is no transfer to credit. If it succeeded, no
      // data has arrived yet, so nothing can be paused and adding the credit is enough.
      if (auto t = transfers_.find(id); t != transfers_.end()) t->second->credit += credit;
    }
  }

  // Takes a check out of the tables and, if its handshake is running, out of the multi handle. The
  // id must be present, since the entry is used without a test; the callers have looked it up or
  // stored it before.
  std::unique_ptr<TrustCheck> take_check(std::uint64_t id) {
    auto node = checks_.find(id);
    std::unique_ptr<TrustCheck> c = std::move(node->second);
    checks_.erase(node);
    if (c->added) {
      check_ids_.erase(c->easy);
      lib_.multi_remove_handle(shared_.multi, c->easy);
      c->added = false;
    }
    return c;
  }

  // Looks at the plain sink alone, because set_up never begins a trust check for a WebSocket.
  static void send_failure(const StartRecord& record, HttpError error) {
    if (record.sink) (*record.sink)(transfer_event::Failed{std::move(error)});
  }

  CurlWsApi ws_api() const {
    // The function captures the library pointer and not the worker; the library stays loaded for
    // the life of the process.
    const CurlLibrary* lib = &lib_;
    return CurlWsApi{lib_.ws_send, lib_.ws_recv, lib_.easy_getinfo, [lib](CURLcode code) {
                       const char* text = lib->easy_strerror(code);
                       return detail::map_curl_error(
                           code, utf8::to_valid_lossy(text != nullptr ? text : ""));
                     }};
  }

  // Removes a transfer and frees it (its easy handle leaves the multi handle first).
  void free_transfer(std::uint64_t id) {
    auto node = transfers_.find(id);
    if (node == transfers_.end()) return;
    std::unique_ptr<CurlTransfer> t = std::move(node->second);
    transfers_.erase(node);
    if (t->added) {
      // For a connected WebSocket this entry went away when its handshake finished, and erasing it
      // again does nothing.
      ids_.erase(t->easy);
      lib_.multi_remove_handle(shared_.multi, t->easy);
      t->added = false;
    }
  }

  // Every connected WebSocket sends what is queued and reads under its credit.
  void websocket_pass() {
    // Rebuilt every round, so the next poll does not watch the socket of a WebSocket that has
    // ended.
    wait_.clear();
    // Ended transfers are freed after the loop, since erasing them inside it would invalidate the
    // iterator in use.
    std::vector<std::uint64_t> ended;
    for (auto& [id, t] : transfers_) {
      if (!t->ws || !t->ws->connected()) continue;
      const CurlWebSocket::PassResult pass = t->ws->pass(t->easy);
      if (pass.ended) {
        ended.push_back(id);
      } else if (pass.wait_socket) {
        wait_.push_back(curl_waitfd{*pass.wait_socket, CURL_WAIT_POLLIN, 0});
      }
    }
    for (std::uint64_t id : ended) free_transfer(id);
  }

  // Our own flags are tested before libcurl's result, because an abort from a callback shows up
  // there only as a general error. A successful transfer sends Metrics and then End; any other
  // outcome sends a single Failed event.
  void complete(CurlTransfer& t, CURLcode result) {
    if (t.pin_rejected) {
      t.send(transfer_event::Failed{pin_mismatch_error()});
    } else if (t.body_without_head) {
      t.send(transfer_event::Failed{HttpError::other("the server sent no response")});
    } else if (result != CURLE_OK) {
      const char* text = lib_.easy_strerror(result);
      t.send(transfer_event::Failed{
          detail::map_curl_error(result, utf8::to_valid_lossy(text != nullptr ? text : ""))});
    } else if (!t.head_reported) {
      // libcurl was satisfied, but no final status line with its headers ever arrived.
      t.send(transfer_event::Failed{HttpError::other("the server sent no response")});
    } else {
      t.send(transfer_event::Metrics{read_info(lib_, t.easy)});
      t.send(transfer_event::End{});
    }
  }

  CurlShared& shared_;
  const CurlLibrary& lib_;
  std::map<std::uint64_t, std::unique_ptr<CurlTransfer>> transfers_;
  // Leads from a finished easy handle back to its transfer. The entry goes when the finish is
  // handled, even for a WebSocket that stays in transfers_ afterwards.
  std::unordered_map<CURL*, std::uint64_t> ids_;
  // An id is in this table or in transfers_, not in both, because a check is taken out before its
  // transfer is set up.
  std::map<std::uint64_t, std::unique_ptr<TrustCheck>> checks_;
  std::unordered_map<CURL*, std::uint64_t> check_ids_;
  std::vector<curl_waitfd> wait_;
};

void spawn_worker(CurlShared& shared) {
  // The exception is caught inside, so call_once counts a failed start as done. No second attempt
  // is made, and later transfers fail through worker_failed.
  std::call_once(shared.worker_once, [&] {
    try {
      // The worker lives on the stack of the detached thread, and the shared state it refers to is
      // never freed.
      std::thread([&shared] {
        Worker worker(shared);
        worker.run();
      }).detach();
    } catch (const std::system_error& e) {
      shared.worker_failed = true;
      lumo::log::error(kLogTarget, "cannot start the lumo-http-curl thread: {}", e.what());
    }
  });
}

// Gives a TLS transfer (https, wss) to a pinned host the pins to check its chain against.
void set_pins(StartRecord& record, const std::vector<CertificatePin>& pins) {
  // Each early return leaves record.pins empty, which is how set_up knows that no pin check is
  // needed.
  if (pins.empty()) return;
  std::optional<Url> url = Url::parse(record.transfer.url);
  if (!url || (url->scheme() != "https" && url->scheme() != "wss")) return;
  if (applicable_pins(pins, url->host()).empty()) return;
  // The whole list is kept, not just the pins for this host; pin_decision is given the host along
  // with it.
  record.pins = pins;
  record.host = url->host();
}

// The command side of a libcurl WebSocket handle.
class CurlWsQueue final : public CurlWsCommands {
 public:
  // The pointer is used without a test, so it must not be null. start_websocket creates this
  // object only after its checks have passed.
  explicit CurlWsQueue(CurlShared* shared) : shared_(shared) {}
  void ws_send(std::uint64_t id, WsMessage message, WsSendDone done) override {
    shared_->enqueue(WsSend{id, std::move(message), std::move(done)});
  }
  void ws_close(std::uint64_t id, std::uint16_t code, std::string reason) override {
    shared_->enqueue(WsClose{id, code, std::move(reason)});
  }
  void ws_grant_credit(std::uint64_t id, std::uint32_t n) override {
    shared_->enqueue(GrantCredit{id, n});
  }

 private:
  CurlShared* shared_;
};

// The methods queue a command and return at once; whatever comes of it arrives later through the
// sink, on the worker thread.
class CurlHandle final : public TransferHandle {
 public:
  CurlHandle(std::uint64_t id, CurlShared* shared) : id_(id), shared_(shared) {}
  void grant_credit(std::uint32_t n) override {
    if (shared_ != nullptr) shared_->enqueue(GrantCredit{id_, n});
  }
  void cancel() override {
    if (shared_ != nullptr) shared_->enqueue(CancelTransfer{id_});
  }
  void reply_to_query(std::uint64_t reply_slot, QueryReply reply) override {
    if (shared_ != nullptr) shared_->enqueue(QueryAnswer{id_, reply_slot, std::move(reply)});
  }

 private:
  std::uint64_t id_;
  CurlShared* shared_;  // null for an inert handle
};

}  // namespace

// Loads the library if that has not happened yet, but does not start the worker. Without a usable
// library the result is a default-constructed value.
ClientCapabilities curl_capabilities() {
  const CurlLibrary* lib = library();
  return lib ? lib->capabilities : ClientCapabilities{};
}

std::shared_ptr<CurlBackend> CurlBackend::create(ClientOptions options) {
  return std::shared_ptr<CurlBackend>(new CurlBackend(std::move(options)));
}

ClientCapabilities CurlBackend::capabilities() {
  return curl_capabilities();
}

// Returns a handle even when the start fails. A missing library or worker is reported to the sink
// on the calling thread before this returns, and the inert handle then ignores all calls. Later
// events come from the worker thread.
std::shared_ptr<TransferHandle> CurlBackend::start_transfer(PreparedTransfer transfer,
                                                            TransferEventSink sink) {
  CurlShared& shared = shared_state();
  if (shared.lib == nullptr) {
    if (sink) (*sink)(transfer_event::Failed{HttpError::unsupported()});
    return std::make_shared<CurlHandle>(0, nullptr);
  }
  spawn_worker(shared);
  if (shared.worker_failed) {
    if (sink) {
      (*sink)(transfer_event::Failed{
          HttpError::other("the HTTP transfer thread could not be started")});
    }
    return std::make_shared<CurlHandle>(0, nullptr);
  }
  std::uint64_t id = g_next_transfer_id.fetch_add(1);
  auto record = std::make_unique<StartRecord>();
  record->transfer = std::move(transfer);
  record->identity = options_.identity;
  record->timeout = options_.timeout;
  record->ca_bundle = options_.ca_bundle;
  // With a trust handler the client weighs the pins itself, on the chain the check shows it.
  record->trust_queries = options_.trust_queries;
  if (!options_.trust_queries) set_pins(*record, options_.pins);
  record->id = id;
  record->sink = std::move(sink);
  // The worker may begin at once, so the sink can be called before the caller has received the
  // handle.
  shared.enqueue(StartTransfer{std::move(record)});
  return std::make_shared<CurlHandle>(id, &shared);
}

// Follows the same path as start_transfer, with two differences: no total timeout is passed on,
// and the pins are set whatever trust_queries says, because a WebSocket goes through no trust
// check.
std::shared_ptr<WsHandle> CurlBackend::start_websocket(PreparedTransfer transfer,
                                                       WsEventSink sink) {
  CurlShared& shared = shared_state();
  if (shared.lib == nullptr || !shared.lib->capabilities.has(11)) {
    if (sink) (*sink)(ws_event::WsFailed{HttpError::unsupported()});
    return std::make_shared<CurlWsHandle>(0, nullptr);
  }
  spawn_worker(shared);
  if (shared.worker_failed) {
    if (sink) {
      (*sink)(
          ws_event::WsFailed{HttpError::other("the HTTP transfer thread could not be started")});
    }
    return std::make_shared<CurlWsHandle>(0, nullptr);
  }
  std::uint64_t id = g_next_transfer_id.fetch_add(1);
  auto record = std::make_unique<StartRecord>();
  record->transfer = std::move(transfer);
  record->identity = options_.identity;
  record->ca_bundle = options_.ca_bundle;
  set_pins(*record, options_.pins);
  record->id = id;
  record->ws_sink = std::move(sink);
  shared.enqueue(StartTransfer{std::move(record)});
  return std::make_shared<CurlWsHandle>(id, std::make_shared<CurlWsQueue>(&shared));
}

}  // namespace lumo::http
