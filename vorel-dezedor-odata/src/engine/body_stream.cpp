#include <deque>

#include <vorel/odata/engine_request.hpp>

namespace vorel::odata {
namespace {

class ChunksBody final : public BodyStream {
 public:
  ChunksBody(std::vector<std::string> held, std::unique_ptr<BodyStream> rest)
      : held_(std::make_move_iterator(held.begin()), std::make_move_iterator(held.end())), rest_(std::move(rest)) {}

  std::optional<BodyItem> next() override {
    if (!held_.empty()) {
      BodyItem item(std::move(held_.front()));
      held_.pop_front();
      return item;
    }
    if (rest_) return rest_->next();
    return std::nullopt;
  }

 private:
  std::deque<std::string> held_;
  std::unique_ptr<BodyStream> rest_;
};

}  // namespace

std::string_view method_name(EngineMethod method) noexcept {
  switch (method) {
    case EngineMethod::get: return "GET";
    case EngineMethod::post: return "POST";
    case EngineMethod::patch: return "PATCH";
    case EngineMethod::put: return "PUT";
    case EngineMethod::delete_: return "DELETE";
  }
  return "GET";
}

std::unique_ptr<BodyStream> chunks_body(std::vector<std::string> chunks) {
  return std::make_unique<ChunksBody>(std::move(chunks), nullptr);
}

std::unique_ptr<BodyStream> chained_body(std::vector<std::string> held, std::unique_ptr<BodyStream> rest) {
  return std::make_unique<ChunksBody>(std::move(held), std::move(rest));
}

}  // namespace vorel::odata
