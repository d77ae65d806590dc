// Look-ups, one at a time or in batches, without threads or an async runtime.
//
// A batch check (a scan, a hook event, an LSP document) asks the registries about many names
// at once, with a bound on how many requests are outstanding. Threads would buy nothing
// here: the work is waiting on sockets. So every request of a batch is a libcurl transfer on
// the look-up's one multi handle, and the calling thread drives them all with
// curl_multi_poll. The loop keeps the bound by construction:
//
//   1. Start names in list order until `bound` requests are in flight. Starting a name first
//      asks the cache; a fresh row (and Maven, which has no registry) is answered on the spot
//      and the next name is started in its place, so cache hits never wait on the network.
//   2. Wait until a transfer completes, turn its answer into a record, write the record to
//      the cache, hand it to the callback, and go back to 1 to fill the freed slot.
//
// Results therefore arrive in completion order, the cache's one connection is only touched
// from this thread (its mutex stays for other holders), and the multi handle's connection
// cache gives keep-alive reuse across the batch. A single look-up is a batch of one.

#include "core/lookup.hpp"

#include <unordered_map>
#include <utility>

#include "core/crates_io.hpp"
#include "core/go_proxy.hpp"
#include "core/npm.hpp"
#include "core/project.hpp"
#include "core/pypi.hpp"

namespace tarnwick {
namespace {

using RequestBuilder = HttpRequest (*)(std::string_view base_url, std::string_view name);
using AnswerReader = Result<PackageRecord> (*)(std::string_view name, const HttpRequest& request,
                                               HttpResult answer);

// How one ecosystem is asked; Maven has no entry.
struct Protocol {
  const RegistryClient* client;
  RequestBuilder request;
  AnswerReader read;
};

std::optional<Protocol> protocol_for(const Lookup& lookup, Ecosystem ecosystem) {
  switch (ecosystem) {
    case Ecosystem::Pypi:
      return Protocol{&lookup.pypi, pypi_request, pypi_answer_record};
    case Ecosystem::Npm:
      return Protocol{&lookup.npm, npm_request, npm_answer_record};
    case Ecosystem::Cargo:
      return Protocol{&lookup.crates_io, crates_io_request, crates_io_answer_record};
    case Ecosystem::Go:
      return Protocol{&lookup.go_proxy, go_proxy_request, go_proxy_answer_record};
    case Ecosystem::Maven:
      break;
  }
  return std::nullopt;
}

RegistryClient make_client(std::string_view base_url, std::string user_agent,
                           std::chrono::milliseconds timeout) {
  auto client = std::make_shared<HttpClient>();
  client->user_agent = std::move(user_agent);
  client->timeout = timeout;
  return RegistryClient{std::string(base_url), std::move(client)};
}

// A request on its way, with what is needed to read its answer.
struct InFlight {
  std::size_t index;
  HttpRequest request;
  AnswerReader read;
};

class BatchRunner {
 public:
  BatchRunner(const Lookup& lookup, std::span<const LookupItem> items, std::size_t bound,
              const LookupCallback& on_result)
      : lookup_(lookup), items_(items), bound_(bound == 0 ? 1 : bound), on_result_(on_result) {}

  void run() {
    fill();
    while (!in_flight_.empty()) {
      for (HttpSession::Completion& done : lookup_.http->wait()) {
        auto it = in_flight_.find(done.id);
        if (it == in_flight_.end()) continue;
        InFlight flight = std::move(it->second);
        in_flight_.erase(it);
        const LookupItem& item = items_[flight.index];
        auto record = flight.read(item.name, flight.request, std::move(done.result));
        deliver(flight.index, std::move(record));
        fill();
      }
    }
  }

 private:
  void fill() {
    while (next_ < items_.size() && in_flight_.size() < bound_) start(next_++);
  }

  void start(std::size_t index) {
    const LookupItem& item = items_[index];
    if (lookup_.cache) {
      auto cached = cache_get(*lookup_.cache, item.ecosystem, item.name);
      if (!cached) return on_result_(index, fail(std::move(cached.error())));
      if (*cached) return on_result_(index, std::move(**cached));
    }
    auto protocol = protocol_for(lookup_, item.ecosystem);
    if (!protocol) return deliver(index, absent_record(item.name, item.ecosystem));
    HttpRequest request = protocol->request(protocol->client->base_url, item.name);
    auto id = lookup_.http->start(*protocol->client->client, request);
    if (!id) {
      return on_result_(index,
                        fail(std::move(id.error()).add_context("requesting " + request.url)));
    }
    in_flight_.emplace(*id, InFlight{index, std::move(request), protocol->read});
  }

  // Writes a registry answer back to the cache, then hands it over.
  void deliver(std::size_t index, Result<PackageRecord> record) {
    const LookupItem& item = items_[index];
    if (record && lookup_.cache) cache_put(*lookup_.cache, item.ecosystem, item.name, *record);
    on_result_(index, std::move(record));
  }

  const Lookup& lookup_;
  std::span<const LookupItem> items_;
  std::size_t bound_;
  const LookupCallback& on_result_;
  std::size_t next_ = 0;
  std::unordered_map<HttpSession::TransferId, InFlight> in_flight_;
};

}  // namespace

Result<Lookup> build_lookup(std::shared_ptr<Cache> cache, const LookupOptions& options) {
  const std::string agent(program_user_agent);
  const std::string crates_agent = agent + " (" + std::string(project_home_url) + ")";
  const RegistryBaseUrls& urls = options.registries;
  Lookup lookup{
      make_client(urls.pypi, agent, options.timeout),
      make_client(urls.npm, agent, options.timeout),
      make_client(urls.crates_io, crates_agent, options.timeout),
      make_client(urls.go_proxy, agent, options.timeout),
      std::move(cache),
      std::make_unique<HttpSession>(),
  };
  return lookup;
}

void lookup_batch(const Lookup& lookup, std::span<const LookupItem> items, std::size_t bound,
                  const LookupCallback& on_result) {
  BatchRunner(lookup, items, bound, on_result).run();
}

Result<PackageRecord> lookup_package(const Lookup& lookup, Ecosystem ecosystem,
                                     std::string_view name) {
  const LookupItem item{ecosystem, std::string(name)};
  std::optional<Result<PackageRecord>> result;
  lookup_batch(lookup, std::span(&item, 1), 1,
               [&](std::size_t, Result<PackageRecord> record) { result = std::move(record); });
  return std::move(*result);
}

}  // namespace tarnwick
