#pragma once
#include <string>
#include <string_view>

namespace vorel::ir {

/// Receives display text piece by piece, so writers need not build strings first.
class TextSink {
 public:
  virtual void append(std::string_view text) = 0;
  void append(char c) { append(std::string_view(&c, 1)); }

 protected:
  ~TextSink() = default;
};

/// A sink that appends to a string it does not own.
class StringSink final : public TextSink {
 public:
  explicit StringSink(std::string& out) : out_(&out) {}
  using TextSink::append;
  void append(std::string_view text) override { out_->append(text); }

 private:
  std::string* out_;
};

}  // namespace vorel::ir
