#include <vorel/platform/http/message.hpp>

#include <algorithm>

#include <vorel/platform/ascii_case.hpp>

namespace vorel::platform::http {

std::optional<std::string_view> Headers::get(std::string_view name) const noexcept {
  for (auto it = begin(); it != end(); ++it) {
    if (equals_ignoring_ascii_case(it->name, name)) {
      return std::string_view(it->value);
    }
  }
  return std::nullopt;
}

void Headers::set(std::string_view name, std::string_view value) {
  erase(name);
  add(name, value);
}

void Headers::add(std::string_view name, std::string_view value) {
  if (size_ == fields_.size()) {
    fields_.push_back(Field{std::string(name), std::string(value)});
  } else {
    fields_[size_].name.assign(name);
    fields_[size_].value.assign(value);
  }
  ++size_;
}

std::size_t Headers::erase(std::string_view name) noexcept {
  // Stable removal: the kept fields keep their order, the removed slots move past size_.
  auto first = fields_.begin();
  auto last = first + static_cast<std::ptrdiff_t>(size_);
  auto kept_end = std::stable_partition(
      first, last, [&](const Field& field) { return !equals_ignoring_ascii_case(field.name, name); });
  const auto removed = static_cast<std::size_t>(last - kept_end);
  size_ -= removed;
  return removed;
}

std::string_view Request::path() const noexcept {
  const std::string_view whole(target);
  return whole.substr(0, whole.find('?'));
}

std::string_view Request::query() const noexcept {
  const std::string_view whole(target);
  const auto mark = whole.find('?');
  return mark == std::string_view::npos ? std::string_view() : whole.substr(mark + 1);
}

asio::awaitable<std::expected<std::optional<std::string>, BodyError>> RequestBody::read_chunk() {
  if (source_ == nullptr) {
    co_return std::optional<std::string>();
  }
  std::string chunk;
  auto more = co_await source_->read_some_into(chunk);
  if (!more) {
    co_return std::unexpected(std::move(more.error()));
  }
  if (!*more) {
    co_return std::optional<std::string>();
  }
  co_return std::optional<std::string>(std::move(chunk));
}

asio::awaitable<std::expected<std::string, BodyError>> RequestBody::read_all(std::size_t max_bytes) {
  std::string body;
  if (source_ == nullptr) {
    co_return body;
  }
  if (declared_length_) {
    if (*declared_length_ > max_bytes) {
      co_return std::unexpected(BodyError{BodyErrorCode::too_large, "request body too large"});
    }
    body.reserve(static_cast<std::size_t>(*declared_length_));
  }
  for (;;) {
    auto more = co_await source_->read_some_into(body);
    if (!more) {
      co_return std::unexpected(std::move(more.error()));
    }
    if (body.size() > max_bytes) {
      co_return std::unexpected(BodyError{BodyErrorCode::too_large, "request body too large"});
    }
    if (!*more) {
      co_return body;
    }
  }
}

}  // namespace vorel::platform::http
