#include <vorel/residual/packed_row.hpp>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

namespace vorel::residual {

// Layout: the block header, then one 32-bit end offset per column, then the encoded values.
// A value is its kind byte followed by a payload whose form the kind fixes.
struct PackedRow::Block {
  std::atomic<std::uint32_t> refs{1};
  std::uint32_t width = 0;
  std::uint32_t size = 0;  // bytes after the header

  [[nodiscard]] const std::uint32_t* ends() const noexcept { return reinterpret_cast<const std::uint32_t*>(this + 1); }
  [[nodiscard]] const std::byte* data() const noexcept {
    return reinterpret_cast<const std::byte*>(ends() + width);
  }
};

namespace {

class Writer {
 public:
  explicit Writer(std::vector<std::byte>& out) : out_(out) {}
  template <class T>
  void put(const T& value) {
    const auto* bytes = reinterpret_cast<const std::byte*>(&value);
    out_.insert(out_.end(), bytes, bytes + sizeof(T));
  }
  void put_text(std::string_view text) {
    put(std::uint32_t(text.size()));
    const auto* bytes = reinterpret_cast<const std::byte*>(text.data());
    out_.insert(out_.end(), bytes, bytes + text.size());
  }
  void put_scalar_type(const ir::ScalarType& type) {
    put(std::uint8_t(type.kind));
    put(std::uint8_t(type.precision.has_value()));
    put(type.precision.value_or(0));
    put(std::uint8_t(type.scale.has_value()));
    put(type.scale.value_or(0));
    put_text(type.enum_name.view());
  }
  void put_value(const ir::Value& value);
  void put_values(std::span<const ir::Value> values) {
    put(std::uint32_t(values.size()));
    for (const auto& value : values) put_value(value);
  }

 private:
  std::vector<std::byte>& out_;
};

void Writer::put_value(const ir::Value& value) {
  put(std::uint8_t(value.kind()));
  std::visit(
      [&](const auto& payload) {
        using T = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
        } else if constexpr (std::is_same_v<T, bool>) {
          put(std::uint8_t(payload));
        } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, double> ||
                             std::is_same_v<T, ir::Date> || std::is_same_v<T, ir::TimeOfDay> ||
                             std::is_same_v<T, ir::Guid>) {
          put(payload);
        } else if constexpr (std::is_same_v<T, ir::UInt128Value>) {
          put(payload.value);
        } else if constexpr (std::is_same_v<T, ir::Decimal>) {
          put(payload.mantissa);
          put(payload.scale);
          put(std::uint8_t(payload.negative));
        } else if constexpr (std::is_same_v<T, ir::DateTimeOffset>) {
          put(payload.date);
          put(payload.time);
          put(payload.offset_seconds);
        } else if constexpr (std::is_same_v<T, ir::Duration>) {
          put(payload.seconds);
          put(payload.nanoseconds);
        } else if constexpr (std::is_same_v<T, ir::StringValue> || std::is_same_v<T, ir::JsonValue>) {
          put_text(payload.text.view());
        } else if constexpr (std::is_same_v<T, ir::BinaryValue>) {
          put_text(payload.bytes.view());
        } else if constexpr (std::is_same_v<T, ir::EnumValue>) {
          put_text(payload.type_name.view());
          put(payload.value);
        } else if constexpr (std::is_same_v<T, ir::CollectionValue>) {
          put_scalar_type(payload.element);
          put_values(payload.items);
        } else if constexpr (std::is_same_v<T, ir::RowValue>) {
          put_values(payload.fields);
        } else if constexpr (std::is_same_v<T, ir::RowsValue>) {
          put(std::uint32_t(payload.rows.size()));
          for (const auto& row : payload.rows) put_values(row);
        }
      },
      value.storage());
}

class Reader {
 public:
  explicit Reader(const std::byte* at) : at_(at) {}
  template <class T>
  T get() {
    T value;
    std::memcpy(&value, at_, sizeof(T));
    at_ += sizeof(T);
    return value;
  }
  std::string_view get_text() {
    const auto size = get<std::uint32_t>();
    std::string_view text(reinterpret_cast<const char*>(at_), size);
    at_ += size;
    return text;
  }
  ir::ScalarType get_scalar_type() {
    ir::ScalarType type;
    type.kind = ir::ScalarKind(get<std::uint8_t>());
    const bool has_precision = get<std::uint8_t>() != 0;
    const auto precision = get<std::uint8_t>();
    const bool has_scale = get<std::uint8_t>() != 0;
    const auto scale = get<std::uint8_t>();
    if (has_precision) type.precision = precision;
    if (has_scale) type.scale = scale;
    const auto name = get_text();
    if (!name.empty()) type.enum_name = ir::SharedText(name);
    return type;
  }
  std::vector<ir::Value> get_values() {
    std::vector<ir::Value> values(get<std::uint32_t>());
    for (auto& value : values) value = get_value();
    return values;
  }
  ir::Value get_value();

 private:
  const std::byte* at_;
};

ir::Value Reader::get_value() {
  using ir::Value;
  using Storage = Value::Storage;
  switch (ir::ValueKind(get<std::uint8_t>())) {
    case ir::ValueKind::null: return Value::null();
    case ir::ValueKind::boolean: return Value::boolean(get<std::uint8_t>() != 0);
    case ir::ValueKind::int64: return Value::int64(get<std::int64_t>());
    case ir::ValueKind::uint128: return Value::uint128(get<ir::UInt128>());
    case ir::ValueKind::decimal: {
      ir::Decimal decimal;
      decimal.mantissa = get<ir::UInt128>();
      decimal.scale = get<std::uint8_t>();
      decimal.negative = get<std::uint8_t>() != 0;
      return Value::decimal(decimal);
    }
    case ir::ValueKind::double_: return Value::double_(get<double>());
    case ir::ValueKind::string: return Value::string(get_text());
    case ir::ValueKind::date: return Value(Storage(get<ir::Date>()));
    case ir::ValueKind::time_of_day: return Value(Storage(get<ir::TimeOfDay>()));
    case ir::ValueKind::date_time_offset: {
      ir::DateTimeOffset at;
      at.date = get<ir::Date>();
      at.time = get<ir::TimeOfDay>();
      at.offset_seconds = get<std::int32_t>();
      return Value(Storage(at));
    }
    case ir::ValueKind::duration: {
      ir::Duration span;
      span.seconds = get<std::int64_t>();
      span.nanoseconds = get<std::uint32_t>();
      return Value(Storage(span));
    }
    case ir::ValueKind::guid: return Value(Storage(get<ir::Guid>()));
    case ir::ValueKind::binary: return Value::binary(ir::SharedText(get_text()));
    case ir::ValueKind::json: return Value::json(ir::SharedText(get_text()));
    case ir::ValueKind::enum_: {
      ir::SharedText name(get_text());
      return Value::enumeration(std::move(name), get<std::int64_t>());
    }
    case ir::ValueKind::collection: {
      ir::CollectionValue collection;
      collection.element = get_scalar_type();
      collection.items = get_values();
      return Value(Storage(std::move(collection)));
    }
    case ir::ValueKind::row: return Value(Storage(ir::RowValue{get_values()}));
    case ir::ValueKind::rows: {
      ir::RowsValue rows;
      rows.rows.resize(get<std::uint32_t>());
      for (auto& row : rows.rows) row = get_values();
      return Value(Storage(std::move(rows)));
    }
  }
  return Value::null();
}

}  // namespace

PackedRow PackedRow::pack(std::span<const ir::Value> values) {
  thread_local std::vector<std::byte> scratch;
  scratch.clear();
  std::vector<std::uint32_t> ends;
  ends.reserve(values.size());
  Writer writer(scratch);
  for (const auto& value : values) {
    writer.put_value(value);
    ends.push_back(std::uint32_t(scratch.size()));
  }
  const std::size_t bytes = sizeof(Block) + ends.size() * sizeof(std::uint32_t) + scratch.size();
  void* memory = std::malloc(bytes);
  if (memory == nullptr) throw std::bad_alloc();
  auto* block = new (memory) Block;
  block->width = std::uint32_t(values.size());
  block->size = std::uint32_t(bytes - sizeof(Block));
  std::memcpy(static_cast<void*>(block + 1), ends.data(), ends.size() * sizeof(std::uint32_t));
  if (!scratch.empty()) std::memcpy(const_cast<std::byte*>(block->data()), scratch.data(), scratch.size());
  PackedRow row;
  row.block_ = block;
  return row;
}

PackedRow::PackedRow(const PackedRow& other) noexcept : block_(other.block_) {
  if (block_) block_->refs.fetch_add(1, std::memory_order_relaxed);
}

PackedRow::~PackedRow() {
  if (block_ && block_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    block_->~Block();
    std::free(block_);
  }
}

std::size_t PackedRow::width() const noexcept { return block_ ? block_->width : 0; }

std::size_t PackedRow::byte_size() const noexcept { return block_ ? sizeof(Block) + block_->size : 0; }

bool PackedRow::is_null(std::size_t column) const noexcept {
  const std::uint32_t start = column == 0 ? 0 : block_->ends()[column - 1];
  return ir::ValueKind(block_->data()[start]) == ir::ValueKind::null;
}

ir::Value PackedRow::value(std::size_t column) const {
  const std::uint32_t start = column == 0 ? 0 : block_->ends()[column - 1];
  return Reader(block_->data() + start).get_value();
}

void PackedRow::unpack(std::vector<ir::Value>& out) const {
  out.resize(width());
  Reader reader(block_ ? block_->data() : nullptr);
  for (auto& value : out) value = reader.get_value();
}

std::vector<ir::Value> PackedRow::unpack() const {
  std::vector<ir::Value> out;
  unpack(out);
  return out;
}

}  // namespace vorel::residual
