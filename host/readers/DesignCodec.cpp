/*
 * Turns a HostData into a flat byte string and back, to carry a reader's result between processes.
 * Writer appends values as they lie in memory and puts a 64-bit count before every string, number
 * array and list. Reader walks the same bytes in the same order, so a field added to
 * encodeHostData must be read at the same point in decodeHostData. Numbers are copied as the
 * machine holds them, so both ends must share byte order and type sizes. Reader checks each count
 * against the bytes left, caps texture nesting and requires every byte to be used.
 */
#include "host/readers/DesignCodec.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "host/sim/DesignError.h"

namespace host::readers {

using namespace host::sim;

namespace {

// Texture properties nest through colours; no file needs more.
constexpr int kMaxTextureDepth = 32;

class Writer {
 public:
  template <class T>
  void raw(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    // The object's bytes are copied as they lie in memory, in the machine's byte order.
    out_.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  // Every count is widened to 64 bits, so the layout does not depend on the width of size_t.
  void size(std::size_t n) { raw(static_cast<std::uint64_t>(n)); }
  void text(const std::string& s) {
    size(s.size());
    out_ += s;
  }
  template <class T>
  void numbers(const std::vector<T>& values) {
    size(values.size());
    // An empty vector's data() may be null, so nothing is appended for it beyond the zero count.
    if (!values.empty()) {
      out_.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
    }
  }
  template <class T, class Each>
  void list(const std::vector<T>& items, Each each) {
    size(items.size());
    for (const auto& item : items) each(item);
  }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  template <class T>
  T raw() {
    static_assert(std::is_trivially_copyable_v<T>);
    // need throws before any byte is copied, so short input never reads past the end.
    need(sizeof(T));
    T value;
    std::memcpy(&value, bytes_.data() + at_, sizeof value);
    at_ += sizeof value;
    return value;
  }
  // A count of items each at least itemBytes long, checked against what is left.
  std::size_t size(std::size_t itemBytes) {
    const auto n = raw<std::uint64_t>();
    // Dividing what is left, rather than multiplying n, cannot overflow. With 10 bytes left and
    // 4-byte floats, any count above 2 fails, so a damaged count near 2^60 is refused before a
    // vector that large is made. An itemBytes of 0 skips the check.
    if (itemBytes > 0 && n > (bytes_.size() - at_) / itemBytes) fail();
    return static_cast<std::size_t>(n);
  }
  std::string text() {
    const std::size_t n = size(1);
    // size(1) has already made sure that n bytes remain, so the substring is complete.
    std::string s(bytes_.substr(at_, n));
    at_ += n;
    return s;
  }
  template <class T>
  std::vector<T> numbers() {
    const std::size_t n = size(sizeof(T));
    std::vector<T> values(n);
    // memcpy is used because the values may sit at any byte position in the string, not at their
    // natural alignment.
    if (n > 0) std::memcpy(values.data(), bytes_.data() + at_, n * sizeof(T));
    at_ += n * sizeof(T);
    return values;
  }
  template <class T, class Each>
  std::vector<T> list(Each each) {
    // Every item takes at least one byte, so the count is bounded by the
    // bytes; the list grows only as items are read.
    const std::size_t n = size(1);
    std::vector<T> items;
    for (std::size_t i = 0; i < n; ++i) items.push_back(each());
    return items;
  }
  void finish() const {
    // Left-over bytes mean the input holds more than encodeHostData wrote, and this is refused
    // just like input that is cut short.
    if (at_ != bytes_.size()) fail();
  }
  [[noreturn]] void fail() const {
    throw DesignError("the reader's result is damaged (at byte " + std::to_string(at_) + " of " +
                      std::to_string(bytes_.size()) + ")");
  }

 private:
  void need(std::size_t n) const {
    // at_ never passes bytes_.size(), so the subtraction cannot wrap.
    if (n > bytes_.size() - at_) fail();
  }
  std::string_view bytes_;
  std::size_t at_ = 0;
};

// Each property is written as id, name, a kind byte, objectType, a flag and four ints for the
// colour, a flag and then the texture's properties written recursively, and finally the filename.
// readProperties reads the same sequence.
void writeProperties(Writer& w, const std::vector<PropertyData>& properties) {
  w.list(properties, [&](const PropertyData& p) {
    w.text(p.id);
    w.text(p.name);
    w.raw(static_cast<std::uint8_t>(p.kind));
    w.text(p.objectType);
    w.raw(static_cast<std::uint8_t>(p.color.has_value()));
    if (p.color) w.raw(*p.color);
    w.raw(static_cast<std::uint8_t>(p.texture != nullptr));
    if (p.texture) writeProperties(w, p.texture->properties);
    w.text(p.filename);
  });
}

std::vector<PropertyData> readProperties(Reader& r, int depth) {
  // Each texture level adds one to depth, so nesting beyond kMaxTextureDepth is refused and the
  // recursion stays bounded.
  if (depth > kMaxTextureDepth) r.fail();
  return r.list<PropertyData>([&] {
    PropertyData p;
    p.id = r.text();
    p.name = r.text();
    const auto kind = r.raw<std::uint8_t>();
    // A kind byte above the value of Kind::Other is refused before the cast.
    if (kind > static_cast<std::uint8_t>(PropertyData::Kind::Other)) r.fail();
    p.kind = static_cast<PropertyData::Kind>(kind);
    p.objectType = r.text();
    if (r.raw<std::uint8_t>()) p.color = r.raw<std::array<int, 4>>();
    if (r.raw<std::uint8_t>()) {
      p.texture = std::make_shared<TextureData>();
      p.texture->properties = readProperties(r, depth + 1);
    }
    p.filename = r.text();
    return p;
  });
}

// One flag byte is written, then the double only when it is present.
void writeOptional(Writer& w, const std::optional<double>& value) {
  w.raw(static_cast<std::uint8_t>(value.has_value()));
  if (value) w.raw(*value);
}

std::optional<double> readOptional(Reader& r) {
  if (!r.raw<std::uint8_t>()) return std::nullopt;
  return r.raw<double>();
}

// Components hold bodies, bodies hold faces and faces hold meshes; each component's placements
// come after its bodies, and readDesign must follow the same order.
void writeDesign(Writer& w, const DesignData& design) {
  w.text(design.units);
  w.text(design.rootComponent);
  w.list(design.components, [&](const ComponentData& c) {
    w.text(c.name);
    writeOptional(w, c.area);
    writeOptional(w, c.volume);
    w.list(c.bodies, [&](const BodyData& b) {
      w.text(b.name);
      w.raw(static_cast<std::uint8_t>(b.visible));
      w.text(b.appearance);
      w.list(b.faces, [&](const FaceData& f) {
        w.text(f.appearance);
        w.list(f.meshes, [&](const MeshData& m) {
          w.numbers(m.coordinates);
          w.numbers(m.normals);
          w.numbers(m.textureCoordinates);
          w.numbers(m.indices);
        });
      });
    });
    w.list(c.occurrences, [&](const OccurrenceData& o) {
      w.text(o.name);
      w.text(o.component);
      w.raw(static_cast<std::uint8_t>(o.visible));
      w.text(o.appearance);
      // The matrix is copied whole as raw bytes.
      w.raw(o.transform);
    });
  });
}

DesignData readDesign(Reader& r) {
  DesignData design;
  design.units = r.text();
  design.rootComponent = r.text();
  design.components = r.list<ComponentData>([&] {
    ComponentData c;
    c.name = r.text();
    c.area = readOptional(r);
    c.volume = readOptional(r);
    c.bodies = r.list<BodyData>([&] {
      BodyData b;
      b.name = r.text();
      // Any nonzero flag byte reads as true.
      b.visible = r.raw<std::uint8_t>() != 0;
      b.appearance = r.text();
      b.faces = r.list<FaceData>([&] {
        FaceData f;
        f.appearance = r.text();
        f.meshes = r.list<MeshData>([&] {
          MeshData m;
          m.coordinates = r.numbers<float>();
          m.normals = r.numbers<float>();
          m.textureCoordinates = r.numbers<float>();
          m.indices = r.numbers<std::int32_t>();
          return m;
        });
        return f;
      });
      return b;
    });
    c.occurrences = r.list<OccurrenceData>([&] {
      OccurrenceData o;
      o.name = r.text();
      o.component = r.text();
      o.visible = r.raw<std::uint8_t>() != 0;
      o.appearance = r.text();
      o.transform = r.raw<Matrix>();
      return o;
    });
    return c;
  });
  return design;
}

}  // namespace

// The camera fields and the modelling orientation go first, then a flag byte for the optional
// document.
std::string encodeHostData(const HostData& data) {
  Writer w;
  w.raw(data.camera.type);
  w.raw(data.camera.eye);
  w.raw(data.camera.target);
  w.raw(data.camera.up);
  w.raw(data.camera.viewAngle);
  w.raw(data.defaultModelingOrientation);
  w.raw(static_cast<std::uint8_t>(data.document.has_value()));
  if (data.document) {
    const DocumentData& document = *data.document;
    w.text(document.name);
    w.list(document.appearances, [&](const AppearanceData& a) {
      w.text(a.id);
      w.text(a.name);
      writeProperties(w, a.properties);
    });
    w.list(document.products, [&](const ProductData& p) {
      w.text(p.type);
      w.raw(static_cast<std::uint8_t>(p.design.has_value()));
      if (p.design) writeDesign(w, *p.design);
    });
  }
  return w.take();
}

// Reads in exactly the order that encodeHostData writes; data.layout and data.withhold keep their
// defaults.
HostData decodeHostData(std::string_view bytes) {
  Reader r(bytes);
  HostData data;
  data.camera.type = r.raw<int>();
  data.camera.eye = r.raw<std::array<double, 3>>();
  data.camera.target = r.raw<std::array<double, 3>>();
  data.camera.up = r.raw<std::array<double, 3>>();
  data.camera.viewAngle = r.raw<double>();
  data.defaultModelingOrientation = r.raw<int>();
  if (r.raw<std::uint8_t>()) {
    DocumentData document;
    document.name = r.text();
    document.appearances = r.list<AppearanceData>([&] {
      AppearanceData a;
      a.id = r.text();
      a.name = r.text();
      a.properties = readProperties(r, 0);
      return a;
    });
    document.products = r.list<ProductData>([&] {
      ProductData p;
      p.type = r.text();
      if (r.raw<std::uint8_t>()) p.design = readDesign(r);
      return p;
    });
    data.document = std::move(document);
  }
  r.finish();
  return data;
}

}  // namespace host::readers
