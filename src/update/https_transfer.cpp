// HTTPS requests on libcurl.
#include "update/https_transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

namespace orv::https_transfer {

std::string rate_text(const SpeedLimit& limit) {
  return std::to_string(limit.bytes_per_s) + " bytes per second for " +
         std::to_string(limit.seconds) + (limit.seconds == 1 ? " second" : " seconds");
}

std::string rate_text(const LeastRate& least) {
  return std::to_string(least.bytes) + " bytes in " + std::to_string(least.seconds) +
         (least.seconds == 1 ? " second" : " seconds");
}

namespace {

using Clock = std::chrono::steady_clock;

// Watches the least rate: the bytes received so far at moments spaced by a small part of
// the window, oldest first, so that the count at the window's start is at hand.
class RateWatch {
 public:
  RateWatch(const LeastRate& least, Clock::time_point started) : least_(least) {
    if (on()) samples_.emplace_back(started, 0);
  }
  bool on() const { return least_.bytes > 0 && least_.seconds > 0; }
  // Whether the span that ends now brought too little; `total` is the reply's stated length
  // (0: not known).
  bool too_slow(Clock::time_point now, curl_off_t received, curl_off_t total) {
    if (!on()) return false;
    const auto window =
        std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(least_.seconds));
    if (now - samples_.back().first >= window / 256) samples_.emplace_back(now, received);
    const auto start = now - window;
    while (samples_.size() > 1 && samples_[1].first <= start) samples_.pop_front();
    if (samples_.front().first > start) return false;  // the first window has not passed
    const curl_off_t base = samples_.front().second;
    curl_off_t needed = least_.bytes;
    if (total > 0) needed = std::min(needed, total - base);
    return received - base < needed;
  }

 private:
  LeastRate least_;
  std::deque<std::pair<Clock::time_point, curl_off_t>> samples_;
};

struct Transfer {
  CURL* curl = nullptr;
  Reply reply;
  const BodySink* sink = nullptr;
  std::stop_token stop;
  std::size_t max_body_bytes = 0;
  bool error_body_cut = false;  // an error reply's text was cut off: the reply stands
  bool too_large = false;       // a reply body without a sink was longer than allowed
  RateWatch* rate = nullptr;
  bool below_least_rate = false;
};

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

long current_status(CURL* curl) {
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

// Whether the secure connection was set up.
bool connected(CURL* curl) {
  curl_off_t us = 0;
  return curl_easy_getinfo(curl, CURLINFO_APPCONNECT_TIME_T, &us) == CURLE_OK && us > 0;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::string line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) t->reply.headers.clear();  // a new reply (after 100 Continue)
  const auto colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    std::string value = line.substr(colon + 1);
    const auto first = value.find_first_not_of(" \t");
    const auto last = value.find_last_not_of(" \t\r\n");
    value = first == std::string::npos ? "" : value.substr(first, last - first + 1);
    t->reply.headers[name] = value;
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t->stop.stop_requested()) return 0;
  // A sink takes only the body of a successful reply; error replies are kept for their text.
  const long status = current_status(t->curl);
  const bool success = status >= 200 && status < 300;
  if (t->sink && *t->sink && success) return (*t->sink)(data, n) ? n : 0;
  if (t->reply.body.size() + n > t->max_body_bytes) {
    t->reply.body.append(data, t->max_body_bytes - t->reply.body.size());
    (success ? t->too_large : t->error_body_cut) = true;
    return 0;
  }
  t->reply.body.append(data, n);
  return n;
}

// Called on the thread that runs the transfer, at least every POLL_MS.
int on_progress(void* user, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->stop.stop_requested()) return 1;
  if (t->rate->too_slow(Clock::now(), received, total)) {
    t->below_least_rate = true;
    return 1;
  }
  return 0;
}

// The easy handle inside a multi handle of its own, so that the transfer can be looked at
// while it waits and woken from another thread.
class Multi {
 public:
  explicit Multi(CURL* easy) : multi_(curl_multi_init()), easy_(easy) {
    if (!multi_ || curl_multi_add_handle(multi_, easy_) != CURLM_OK) {
      if (multi_) curl_multi_cleanup(multi_);
      throw NetworkError("Could not start an HTTPS transfer");
    }
  }
  ~Multi() {
    curl_multi_remove_handle(multi_, easy_);
    curl_multi_cleanup(multi_);
  }
  Multi(const Multi&) = delete;
  Multi& operator=(const Multi&) = delete;

  // Runs the transfer to its end, or until `stop`; its result.
  CURLcode run(const std::stop_token& stop) {
    std::stop_callback wake(stop, [this] { curl_multi_wakeup(multi_); });
    for (;;) {
      int running = 0;
      check(curl_multi_perform(multi_, &running));
      if (running == 0) break;
      if (stop.stop_requested()) return CURLE_ABORTED_BY_CALLBACK;
      check(curl_multi_poll(multi_, nullptr, 0, POLL_MS, nullptr));
    }
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy_)
        return message->data.result;
    }
    return CURLE_RECV_ERROR;
  }

 private:
  static void check(CURLMcode code) {
    if (code != CURLM_OK) throw NetworkError(curl_multi_strerror(code));
  }

  CURLM* multi_;
  CURL* easy_;
};

}  // namespace

Reply perform(const Request& request, const Options& options, const BodySink& sink,
              std::stop_token stop) {
  global_init();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) throw NetworkError("Could not start an HTTPS transfer");
  CURL* c = curl.get();
  Transfer t;
  t.curl = c;
  t.sink = &sink;
  t.stop = stop;
  t.max_body_bytes = options.max_body_bytes;
  char error[CURL_ERROR_SIZE] = {0};

  curl_slist* header_list = nullptr;
  for (const auto& [name, value] : request.headers)
    header_list = curl_slist_append(header_list, (name + ": " + value).c_str());
  if (request.method == "POST") {
    header_list = curl_slist_append(header_list, "Content-Type:");  // no header of curl's own
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, 0L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (request.method != "GET") {
    throw ValueError("Unsupported request method: " + request.method);
  }
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(header_list,
                                                                      &curl_slist_free_all);
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, header_list);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, options.connect_timeout_s);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, options.slowest.bytes_per_s);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, options.slowest.seconds);
  if (options.deadline != NO_DEADLINE) {
    // Rounded up, so that curl never gives up before the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(options.deadline -
                                                                   std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) throw NetworkError("No time was left for the request to " + request.url);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left));
  }
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);

  const auto started = Clock::now();
  RateWatch rate(options.least, started);
  t.rate = &rate;
  Multi multi(c);
  const CURLcode code = multi.run(stop);
  t.reply.status = current_status(c);
  if (t.error_body_cut) return std::move(t.reply);
  if (code != CURLE_OK) {
    if (stop.stop_requested()) throw StoppedError();
    if (t.below_least_rate) throw TooSlowError(rate_text(options.least));
    if (t.too_large) {
      throw NetworkError("The reply was larger than the " + std::to_string(t.max_body_bytes) +
                         " bytes allowed");
    }
    if (code == CURLE_WRITE_ERROR) throw NetworkError("The transfer was stopped by its receiver");
    // Once connected, a time-out before the deadline and no sooner than the speed limit's
    // time is the speed limit's.
    const auto now = std::chrono::steady_clock::now();
    if (code == CURLE_OPERATION_TIMEDOUT && options.slowest.bytes_per_s > 0 &&
        options.slowest.seconds > 0 && connected(c) && now < options.deadline &&
        now - started >= std::chrono::seconds(options.slowest.seconds))
      throw TooSlowError(rate_text(options.slowest));
    std::string text = error[0] ? std::string(error) : curl_easy_strerror(code);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    throw NetworkError(text);
  }
  return std::move(t.reply);
}

}  // namespace orv::https_transfer
