#include <vorel/platform/log_filter.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include <vorel/platform/ascii_case.hpp>

namespace vorel::platform {

// An insert-only open-addressing table from target text to decision. Readers never lock and
// never allocate: a slot is published once, with its entry complete, and never changes again.
// When the table fills up, further targets are simply computed on every call.
class LogFilter::TargetCache {
 public:
  [[nodiscard]] std::optional<std::uint8_t> find(std::string_view target,
                                                 std::size_t hash) const noexcept {
    for (std::size_t probe = 0, slot = hash & slot_mask; probe < slot_count;
         ++probe, slot = (slot + 1) & slot_mask) {
      const Entry* entry = slots_[slot].load(std::memory_order_acquire);
      if (entry == nullptr) {
        return std::nullopt;
      }
      if (entry->hash == hash && entry->target == target) {
        return entry->max_level;
      }
    }
    return std::nullopt;
  }

  void insert(std::string_view target, std::size_t hash, std::uint8_t max_level) {
    std::lock_guard lock(insert_mutex_);
    if (owned_.size() >= max_entries) {
      return;
    }
    for (std::size_t probe = 0, slot = hash & slot_mask; probe < slot_count;
         ++probe, slot = (slot + 1) & slot_mask) {
      const Entry* entry = slots_[slot].load(std::memory_order_relaxed);
      if (entry == nullptr) {
        owned_.push_back(std::make_unique<Entry>(Entry{std::string(target), hash, max_level}));
        slots_[slot].store(owned_.back().get(), std::memory_order_release);
        return;
      }
      if (entry->hash == hash && entry->target == target) {
        return;  // another thread got here first
      }
    }
  }

 private:
  struct Entry {
    std::string target;
    std::size_t hash;
    std::uint8_t max_level;
  };
  static constexpr std::size_t slot_count = 1024;
  static constexpr std::size_t slot_mask = slot_count - 1;
  // Keeps probe sequences short; targets are a fixed set of literals in practice.
  static constexpr std::size_t max_entries = slot_count * 3 / 4;

  std::array<std::atomic<const Entry*>, slot_count> slots_{};
  std::mutex insert_mutex_;
  std::vector<std::unique_ptr<Entry>> owned_;
};

namespace {

// Only needs to spread a few hundred distinct targets over the cache; equality is always
// decided by comparing the whole text. Reads at most 16 bytes, whatever the target's length.
std::size_t target_hash(std::string_view target) noexcept {
  std::uint64_t head = 0;
  std::uint64_t tail = 0;
  if (target.size() >= sizeof head) {
    std::memcpy(&head, target.data(), sizeof head);
    std::memcpy(&tail, target.data() + target.size() - sizeof tail, sizeof tail);
  } else {
    std::memcpy(&head, target.data(), target.size());
  }
  std::uint64_t hash = (head ^ (tail * 0x9E3779B97F4A7C15ULL) ^ target.size()) *
                       0xFF51AFD7ED558CCDULL;
  return static_cast<std::size_t>(hash ^ (hash >> 32));
}

constexpr std::string_view level_names = "off, error, warn, info, debug, trace";

std::string_view trim_ascii(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::optional<std::uint8_t> parse_level(std::string_view text) {
  constexpr std::array<std::string_view, 6> names = {"off",  "error", "warn",
                                                     "info", "debug", "trace"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (equals_ignoring_ascii_case(text, names[i])) {
      return static_cast<std::uint8_t>(i);
    }
  }
  return std::nullopt;
}

}  // namespace

LogFilter::LogFilter(std::vector<Directive> directives, std::uint8_t bare_level)
    : directives_(std::move(directives)),
      bare_level_(bare_level),
      most_verbose_(bare_level),
      cache_(std::make_unique<TargetCache>()) {
  // Longest first, so the first prefix that matches is the most specific one.
  std::ranges::stable_sort(directives_, std::greater{},
                           [](const Directive& d) { return d.target.size(); });
  for (const auto& directive : directives_) {
    most_verbose_ = std::max(most_verbose_, directive.max_level);
  }
}

LogFilter::LogFilter(LogFilter&&) noexcept = default;
LogFilter& LogFilter::operator=(LogFilter&&) noexcept = default;
LogFilter::~LogFilter() = default;

std::uint8_t LogFilter::max_level_for(std::string_view target) const noexcept {
  for (const auto& directive : directives_) {
    if (target.starts_with(directive.target)) {
      return directive.max_level;
    }
  }
  return bare_level_;
}

bool LogFilter::enabled(std::string_view target, LogLevel level) const noexcept {
  const auto wanted = static_cast<std::uint8_t>(level);
  if (wanted > most_verbose_) {
    return false;  // no directive shows anything this verbose
  }
  if (directives_.empty() || cache_ == nullptr) {
    return wanted <= max_level_for(target);
  }
  const std::size_t hash = target_hash(target);
  if (const auto cached = cache_->find(target, hash)) {
    return wanted <= *cached;
  }
  const std::uint8_t max_level = max_level_for(target);
  cache_->insert(target, hash, max_level);
  return wanted <= max_level;
}

std::expected<LogFilter, std::string> parse_log_filter(std::string_view text) {
  std::vector<LogFilter::Directive> directives;
  std::uint8_t bare_level = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto comma = std::min(text.find(',', start), text.size());
    const auto directive = trim_ascii(text.substr(start, comma - start));
    start = comma + 1;
    if (directive.empty()) {
      continue;
    }
    const auto equals = directive.find('=');
    if (equals == std::string_view::npos) {
      const auto level = parse_level(directive);
      if (!level) {
        return std::unexpected(fmt::format(
            "directive `{}` is neither a level ({}) nor target=level", directive, level_names));
      }
      bare_level = *level;
      continue;
    }
    const auto target = trim_ascii(directive.substr(0, equals));
    const auto level_text = trim_ascii(directive.substr(equals + 1));
    if (target.empty()) {
      return std::unexpected(fmt::format("directive `{}` has no target before `=`", directive));
    }
    const auto level = parse_level(level_text);
    if (!level) {
      return std::unexpected(fmt::format("directive `{}` has unknown level `{}` ({})", directive,
                                         level_text, level_names));
    }
    const auto same = std::ranges::find(directives, target, &LogFilter::Directive::target);
    if (same != directives.end()) {
      same->max_level = *level;
    } else {
      directives.push_back({std::string(target), *level});
    }
  }
  return LogFilter(std::move(directives), bare_level);
}

}  // namespace vorel::platform
