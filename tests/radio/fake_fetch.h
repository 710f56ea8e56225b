#pragma once
// A Fetch that answers canned bodies by exact URL ("" for any other) and records every request, so
// tests read the URLs and header lines sent and count the fetches.

#include <map>
#include <string>
#include <vector>

#include "radio/station_search.h"

namespace lirevo::radio::test {

struct Request {
    std::string url;
    std::string headers;
    bool operator==(const Request&) const = default;
};

class FakeFetch {
  public:
    FakeFetch() = default;
    using Answers = std::map<std::string, std::string>;
    explicit FakeFetch(Answers answers) : m_answers(std::move(answers)) {}
    FakeFetch(const FakeFetch&) = delete;
    FakeFetch& operator=(const FakeFetch&) = delete;

    void answer(const std::string& url, std::string body) { m_answers[url] = std::move(body); }
    // Valid while this object lives.
    Fetch fetch() {
        return [this](const std::string& url, const std::string& headers) {
            m_requests.push_back({url, headers});
            const auto it = m_answers.find(url);
            return it == m_answers.end() ? std::string() : it->second;
        };
    }
    const std::vector<Request>& requests() const { return m_requests; }
    std::vector<std::string> urls() const {
        std::vector<std::string> urls;
        for (const Request& r : m_requests) urls.push_back(r.url);
        return urls;
    }

  private:
    std::map<std::string, std::string> m_answers;
    std::vector<Request> m_requests;
};

}  // namespace lirevo::radio::test
