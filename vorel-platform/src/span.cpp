#include <vorel/platform/span.hpp>

#include <utility>

namespace vorel::platform {

struct Span::Data {
  std::string name;
  std::vector<LogField> fields;
};

namespace {

thread_local Span current;

const std::string empty_name;
const std::vector<LogField> no_fields;

}  // namespace

Span::Span(std::string name, std::vector<LogField> fields)
    : data_(std::make_shared<const Data>(Data{std::move(name), std::move(fields)})) {}

const std::string& Span::name() const noexcept { return data_ ? data_->name : empty_name; }

const std::vector<LogField>& Span::fields() const noexcept {
  return data_ ? data_->fields : no_fields;
}

EnteredSpan::EnteredSpan(Span span) : previous_(std::exchange(current, std::move(span))) {}

EnteredSpan::~EnteredSpan() { current = std::move(previous_); }

Span current_span() { return current; }

}  // namespace vorel::platform
