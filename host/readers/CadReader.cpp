// STEP, IGES and BREP through the CAD kernel's document model: the file is
// read into an assembly document, whose tree becomes the host's components
// and occurrences, and whose parts are meshed face by face.
#include "host/readers/CadReader.h"

// The kernel turns a fault inside its readers into one of its exceptions only when both it and
// its caller are built to convert signals (Debian's kernel is); without this a malformed entity
// ends the whole program.
#ifndef OCC_CONVERT_SIGNALS
#define OCC_CONVERT_SIGNALS
#endif

#include <BRepAdaptor_Surface.hxx>
#include <BRepBndLib.hxx>
#include <BRepGProp.hxx>
#include <BRepLProp_SLProps.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <GProp_GProps.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <IGESCAFControl_Reader.hxx>
#include <IGESData_GlobalSection.hxx>
#include <IGESData_IGESModel.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <NCollection_DataMap.hxx>
#include <OSD.hxx>
#include <Poly_Triangulation.hxx>
#include <Quantity_ColorRGBA.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <STEPControl_Reader.hxx>
#include <Standard_ErrorHandler.hxx>
#include <Standard_Failure.hxx>
#include <TColStd_SequenceOfAsciiString.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDF_Tool.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_ShapeMapHasher.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_LayerTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <atomic>
#include <cmath>
#include <ctime>
#include <exception>
#include <gp_Trsf.hxx>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <tuple>
#include <unordered_map>

#include "host/readers/CadDocument.h"
#include "host/readers/DesignBuilder.h"
#include "host/readers/StepPlacements.h"
#include "platform/clock.h"
#include "platform/fs.h"

namespace host::readers {

using namespace host::sim;

bool readsCadFormats() { return true; }

namespace {

// Deeper trees are refused by the host anyway; the walk stops there too.
constexpr int kMaxDepth = 256;

// Processor time, not wall time: on a busy machine waiting says nothing
// about where the work goes.
struct Clock {
  using time_point = std::clock_t;
  static time_point now() { return std::clock(); }
};
double secondsSince(Clock::time_point start) {
  return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

// The kernel reports to the console by default; the host's users see our
// messages instead.
void silenceKernelMessages() {
  static std::once_flag once;
  std::call_once(once, [] {
    const Handle(Message_Messenger)& messenger = Message::DefaultMessenger();
    Message_SequenceOfPrinters& printers = messenger->ChangePrinters();
    printers.Clear();
    // The kernel's handlers turn an access fault inside a reader into an exception that the
    // reader (or readCadFile) catches, so a malformed file is refused instead of ending the
    // program. They replace any handler set before (a sanitizer's too); floating-point traps
    // stay off.
    OSD::SetSignal(OSD_SignalMode_Set, Standard_False);
  });
}

std::string utf8(const TCollection_ExtendedString& text) {
  std::string bytes(static_cast<std::size_t>(text.LengthOfCString()) + 1, '\0');
  Standard_PCharacter out = bytes.data();
  bytes.resize(static_cast<std::size_t>(text.ToUTF8CString(out)));
  return bytes;
}

std::string labelName(const TDF_Label& label) {
  Handle(TDataStd_Name) name;
  if (!label.FindAttribute(TDataStd_Name::GetID(), name)) return {};
  return utf8(name->Get());
}

std::string labelKey(const TDF_Label& label) {
  TCollection_AsciiString entry;
  TDF_Tool::Entry(label, entry);
  return entry.ToCString();
}

// The design's unit and centimetres per unit of the kernel's coordinates.
struct Units {
  std::string name = "mm";
  double centimetres = 0.1;
};

// "MILLIMETRE", "INCH", ... as the host names units.
std::string hostUnitName(std::string stepName) {
  for (auto& c : stepName) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::pair<const char*, const char*> names[] = {
      {"millimetre", "mm"}, {"millimeter", "mm"}, {"centimetre", "cm"}, {"centimeter", "cm"},
      {"inch", "in"},       {"foot", "ft"},       {"feet", "ft"},       {"kilometre", "km"},
      {"micrometre", "um"}, {"metre", "m"},       {"meter", "m"},       {"mile", "mi"}};
  for (const auto& [text, unit] : names) {
    if (stepName.find(text) != std::string::npos) return unit;
  }
  return {};
}

std::string igesUnitName(int flag) {
  switch (flag) {
    case 1:
      return "in";
    case 2:
      return "mm";
    case 4:
      return "ft";
    case 5:
      return "mi";
    case 6:
      return "m";
    case 7:
      return "km";
    case 8:
      return "mil";
    case 9:
      return "um";
    case 10:
      return "cm";
    case 11:
      return "uin";
    default:
      return {};
  }
}

std::optional<Colour> colourOf(const Quantity_ColorRGBA& rgba) {
  double red, green, blue;
  // The kernel keeps colours as linear light; files hold sRGB values.
  rgba.GetRGB().Values(red, green, blue, Quantity_TOC_sRGB);
  auto channel = [](double value) {
    return static_cast<int>(std::lround(std::clamp(value, 0.0, 1.0) * 255));
  };
  return Colour{channel(red), channel(green), channel(blue), channel(rgba.Alpha())};
}

class Converter {
 public:
  Converter(const std::string& path, const ReadOptions& options, Handle(TDocStd_Document) document,
            Units units)
      : path_(path), options_(options), units_(std::move(units)) {
    shapes_ = XCAFDoc_DocumentTool::ShapeTool(document->Main());
    colours_ = XCAFDoc_DocumentTool::ColorTool(document->Main());
    layers_ = XCAFDoc_DocumentTool::LayerTool(document->Main());
  }

  HostData convert() {
    TDF_LabelSequence free;
    shapes_->GetFreeShapes(free);
    if (free.IsEmpty()) throw DesignError(path_ + ": the file holds no shapes");
    TDF_LabelSequence all;
    shapes_->GetShapes(all);
    meshParts(all);

    DesignData design;
    design.units = units_.name;
    if (free.Length() == 1 && !transformOf(shapes_->GetLocation(free.First())).has_value()) {
      design.rootComponent = componentFor(free.First(), false, {}, 0);
    } else {
      // Several top-level shapes: a root of the file's name places them all.
      ComponentData root;
      root.name = names_.take(fileStem(path_));
      const std::size_t rootIndex = components_.size();
      components_.push_back(std::move(root));
      for (const TDF_Label& label : free) {
        OccurrenceData occurrence;
        occurrence.component = componentFor(label, false, {}, 1);
        occurrence.name = occurrenceName(occurrence.component);
        occurrence.visible = isVisible(label);
        components_[rootIndex].occurrences.push_back(std::move(occurrence));
      }
      design.rootComponent = components_[rootIndex].name;
    }
    if (triangles_ == 0) throw DesignError(path_ + ": the model has no faces that can be shown");
    design.components = std::move(components_);
    return hostWithDesign(fileStem(path_), std::move(design), appearances_.takeAppearances());
  }

 private:
  // The placement in centimetres; nothing for the identity.
  std::optional<Matrix> transformOf(const TopLoc_Location& location) const {
    if (location.IsIdentity()) return std::nullopt;
    const gp_Trsf trsf = location.Transformation();
    Matrix m = identityMatrix;
    for (int row = 0; row < 3; ++row) {
      for (int column = 0; column < 4; ++column) {
        m[4 * row + column] = trsf.Value(row + 1, column + 1);
      }
      m[4 * row + 3] *= units_.centimetres;
    }
    return m;
  }

  std::optional<Colour> ownColour(const TDF_Label& label) const {
    Quantity_ColorRGBA rgba;
    if (colours_->GetColor(label, XCAFDoc_ColorSurf, rgba) ||
        colours_->GetColor(label, XCAFDoc_ColorGen, rgba)) {
      return colourOf(rgba);
    }
    return std::nullopt;
  }

  std::string appearanceOf(const std::optional<Colour>& colour) {
    return colour ? appearances_.idFor(*colour) : std::string();
  }

  // Hidden by itself or by one of its layers.
  bool isVisible(const TDF_Label& label) const {
    if (!colours_->IsVisible(label)) return false;
    TDF_LabelSequence layers;
    if (layers_->GetLayers(label, layers)) {
      for (const TDF_Label& layer : layers) {
        if (!layers_->IsVisible(layer)) return false;
      }
    }
    return true;
  }

  std::string occurrenceName(const std::string& component) {
    return component + ":" + std::to_string(++placements_[component]);
  }

  // The component for a shape label, made once per label, reflection and
  // colour received from above. A reflected part is made with its triangles
  // reflected, so every placement the host gets keeps handedness. Colours of
  // placements above a sub-assembly are baked into its placements, as the
  // host hands an occurrence's appearance down one level only.
  std::string componentFor(const TDF_Label& label, bool mirrored, const std::string& received,
                           int depth) {
    if (depth > kMaxDepth) throw DesignError(path_ + ": the assembly nests too deep");
    const bool assembly = shapes_->IsAssembly(label);
    const auto key =
        std::make_tuple(labelKey(label), mirrored, assembly ? received : std::string());
    if (auto found = made_.find(key); found != made_.end()) return found->second;

    std::string wanted = labelName(label);
    if (wanted.empty()) wanted = assembly ? "Assembly" : "Part";
    if (mirrored) wanted += " (mirrored)";
    if (assembly && !received.empty()) wanted += " (" + appearanceName(received) + ")";
    const std::string name = names_.take(wanted);
    made_.emplace(key, name);

    const std::size_t index = components_.size();
    components_.emplace_back().name = name;
    if (assembly) {
      addPlacements(label, mirrored, received, depth, index);
    } else {
      addBodies(label, mirrored, index);
    }
    return name;
  }

  std::string appearanceName(const std::string& id) const {
    // Ids made from colours read "rgba-RRGGBBAA".
    if (id.size() < 13) return id;
    Colour colour;
    colour.red = std::stoi(id.substr(5, 2), nullptr, 16);
    colour.green = std::stoi(id.substr(7, 2), nullptr, 16);
    colour.blue = std::stoi(id.substr(9, 2), nullptr, 16);
    colour.opacity = std::stoi(id.substr(11, 2), nullptr, 16);
    return colourName(colour);
  }

  void addPlacements(const TDF_Label& label, bool mirrored, const std::string& received, int depth,
                     std::size_t index) {
    TDF_LabelSequence placements;
    shapes_->GetComponents(label, placements);
    for (const TDF_Label& placement : placements) {
      TDF_Label referred;
      if (!shapes_->GetReferredShape(placement, referred)) continue;
      Matrix transform = transformOf(shapes_->GetLocation(placement)).value_or(identityMatrix);
      // Inside a reflected component everything is seen reflected: x -> -x on
      // both sides of the placement.
      if (mirrored) transform = multiply(mirrorX, transform);
      const bool childMirrored = determinant3(transform) < 0;
      if (childMirrored) transform = multiply(transform, mirrorX);

      const std::string own = appearanceOf(ownColour(placement));
      const std::string colour = own.empty() ? received : own;
      const bool subAssembly = shapes_->IsAssembly(referred);
      OccurrenceData occurrence;
      occurrence.component =
          componentFor(referred, childMirrored, subAssembly ? colour : std::string(), depth + 1);
      if (!subAssembly) occurrence.appearance = colour;
      occurrence.name = occurrenceName(occurrence.component);
      occurrence.visible = isVisible(placement);
      occurrence.transform = transform;
      components_[index].occurrences.push_back(std::move(occurrence));
    }
  }

  using ShapeColours = NCollection_DataMap<TopoDS_Shape, Colour, TopTools_ShapeMapHasher>;
  struct SubShapes {
    ShapeColours colours;
    NCollection_DataMap<TopoDS_Shape, bool, TopTools_ShapeMapHasher> hidden;
    NCollection_DataMap<TopoDS_Shape, std::string, TopTools_ShapeMapHasher> names;
  };

  SubShapes subShapesOf(const TDF_Label& part) const {
    SubShapes found;
    TDF_LabelSequence labels;
    shapes_->GetSubShapes(part, labels);
    for (const TDF_Label& label : labels) {
      const TopoDS_Shape shape = shapes_->GetShape(label);
      if (shape.IsNull()) continue;
      if (auto colour = ownColour(label)) found.colours.Bind(shape, *colour);
      if (!isVisible(label)) found.hidden.Bind(shape, true);
      if (auto name = labelName(label); !name.empty()) found.names.Bind(shape, name);
    }
    return found;
  }

  void addBodies(const TDF_Label& label, bool mirrored, std::size_t index) {
    const TopoDS_Shape shape = shapes_->GetShape(label);
    if (shape.IsNull()) return;
    const auto start = Clock::now();
    const SubShapes subShapes = subShapesOf(label);
    const std::optional<Colour> partColour = ownColour(label);
    const bool partVisible = isVisible(label);

    // One body per solid, then per shell outside solids; loose faces form
    // one more body.
    std::vector<TopoDS_Shape> bodies;
    for (TopExp_Explorer solids(shape, TopAbs_SOLID); solids.More(); solids.Next()) {
      bodies.push_back(solids.Current());
    }
    for (TopExp_Explorer shells(shape, TopAbs_SHELL, TopAbs_SOLID); shells.More(); shells.Next()) {
      bodies.push_back(shells.Current());
    }
    TopoDS_Compound looseFaces;
    BRep_Builder builder;
    builder.MakeCompound(looseFaces);
    bool anyLoose = false;
    for (TopExp_Explorer faces(shape, TopAbs_FACE, TopAbs_SHELL); faces.More(); faces.Next()) {
      builder.Add(looseFaces, faces.Current());
      anyLoose = true;
    }
    if (anyLoose) bodies.push_back(looseFaces);

    ComponentData& component = components_[index];
    UniqueNames bodyNames;
    for (std::size_t b = 0; b < bodies.size(); ++b) {
      const TopoDS_Shape& bodyShape = bodies[b];
      BodyData body;
      const std::string* ownName = subShapes.names.Seek(bodyShape);
      body.name = bodyNames.take(ownName ? *ownName : "Body" + std::to_string(b + 1));
      body.visible = partVisible && !subShapes.hidden.IsBound(bodyShape);
      const Colour* bodyColour = subShapes.colours.Seek(bodyShape);
      body.appearance = bodyColour ? appearances_.idFor(*bodyColour) : appearanceOf(partColour);
      for (TopExp_Explorer faces(bodyShape, TopAbs_FACE); faces.More(); faces.Next()) {
        const TopoDS_Face& face = TopoDS::Face(faces.Current());
        FaceData faceData;
        if (const Colour* faceColour = subShapes.colours.Seek(face)) {
          faceData.appearance = appearances_.idFor(*faceColour);
          if (faceData.appearance == body.appearance) faceData.appearance.clear();
        }
        MeshData mesh;
        if (!meshOf(face, mesh)) continue;
        if (mirrored) mirrorMesh(mesh);
        triangles_ += mesh.indices.size() / 3;
        faceData.meshes.push_back(std::move(mesh));
        body.faces.push_back(std::move(faceData));
      }
      component.bodies.push_back(std::move(body));
    }
    component.deferredMeasures = exactMeasures(label, std::move(bodies));
    if (options_.times) options_.times->converting += secondsSince(start);
  }

  // The exact measures of the part's bodies (not of their triangles), taken
  // when first asked for and shared by the part's reflections: one part's
  // measures cost as much as meshing it, and exporting needs none.
  std::shared_ptr<DeferredMeasures> exactMeasures(const TDF_Label& label,
                                                  std::vector<TopoDS_Shape> bodies) {
    auto& shared = exactMeasures_[labelKey(label)];
    if (shared) return shared;
    const double cm = units_.centimetres;
    shared = std::make_shared<DeferredMeasures>(
        [bodies = std::move(bodies), cm]() -> std::optional<Measures> {
          try {
            OCC_CATCH_SIGNALS
            double area = 0, volume = 0;
            for (const TopoDS_Shape& body : bodies) {
              GProp_GProps surface;
              BRepGProp::SurfaceProperties(body, surface);
              area += surface.Mass();
              if (body.ShapeType() == TopAbs_SOLID) {
                GProp_GProps solid;
                BRepGProp::VolumeProperties(body, solid);
                // A reflected solid measures negative; its volume is not.
                volume += std::abs(solid.Mass());
              }
            }
            return Measures{area * cm * cm, volume * cm * cm * cm};
          } catch (const Standard_Failure&) {
            return std::nullopt;
          }
        });
    return shared;
  }

  // Every distinct part meshed before the walk, however often it is placed
  // (and reflected), one task per part on every core. Parts that share faces
  // or edges go to one task: the mesher writes its results into them.
  void meshParts(const TDF_LabelSequence& labels) {
    std::vector<TopoDS_Shape> parts;
    for (const TDF_Label& label : labels) {
      if (shapes_->IsAssembly(label)) continue;
      const TopoDS_Shape shape = shapes_->GetShape(label);
      if (!shape.IsNull()) parts.push_back(shape);
    }
    if (parts.empty()) return;
    const auto start = Clock::now();
    const std::uint64_t wallStart = platform::tick_milliseconds();
    const std::vector<std::vector<std::size_t>> tasks = meshingTasks(parts);
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t threads =
        std::min(tasks.size(), options_.meshThreads ? options_.meshThreads : cores);
    // With fewer parts than cores, the mesher shares each part's faces out.
    const bool facesInParallel = options_.meshThreads != 1 && tasks.size() < cores;

    std::atomic<std::size_t> next{0}, done{0};
    std::vector<std::string> failures(parts.size());
    auto work = [&](bool reporting) {
      for (std::size_t task; (task = next++) < tasks.size();) {
        for (std::size_t part : tasks[task]) {
          failures[part] = meshPart(parts[part], facesInParallel);
          ++done;
        }
        if (reporting && options_.progress) options_.progress("meshing", done, parts.size());
      }
    };
    std::vector<std::thread> helpers;
    try {
      for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work, false);
    } catch (const std::system_error&) {
      // No more threads to be had: the ones there are share the work.
    }
    // The helpers are joined whatever the progress report throws.
    std::exception_ptr stopped;
    try {
      work(true);
    } catch (...) {
      stopped = std::current_exception();
      next = tasks.size();
    }
    for (std::thread& helper : helpers) helper.join();
    if (stopped) std::rethrow_exception(stopped);
    // The helpers may have taken the last tasks.
    if (options_.progress) options_.progress("meshing", parts.size(), parts.size());
    for (const std::string& failure : failures) {
      if (!failure.empty()) warn("a part did not mesh: " + failure);
    }
    if (options_.times) {
      options_.times->meshing += secondsSince(start);
      options_.times->meshingWall +=
          static_cast<double>(platform::tick_milliseconds() - wallStart) / 1000;
    }
  }

  // Parts grouped by the faces and edges they share.
  static std::vector<std::vector<std::size_t>> meshingTasks(
      const std::vector<TopoDS_Shape>& parts) {
    std::vector<std::size_t> group(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) group[i] = i;
    auto root = [&](std::size_t i) {
      while (group[i] != i) i = group[i] = group[group[i]];
      return i;
    };
    std::unordered_map<const TopoDS_TShape*, std::size_t> owner;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      for (TopAbs_ShapeEnum kind : {TopAbs_FACE, TopAbs_EDGE}) {
        for (TopExp_Explorer sub(parts[i], kind); sub.More(); sub.Next()) {
          const auto [found, fresh] = owner.emplace(sub.Current().TShape().get(), i);
          if (!fresh) group[root(i)] = root(found->second);
        }
      }
    }
    std::vector<std::vector<std::size_t>> tasks;
    std::unordered_map<std::size_t, std::size_t> taskOf;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const auto [found, fresh] = taskOf.emplace(root(i), tasks.size());
      if (fresh) tasks.emplace_back();
      tasks[found->second].push_back(i);
    }
    return tasks;
  }

  // Meshed to within the part's share of its size; what went wrong, or
  // nothing. Runs on any thread: touches nothing but the part.
  std::string meshPart(const TopoDS_Shape& shape, bool facesInParallel) const {
    try {
      OCC_CATCH_SIGNALS
      Bnd_Box box;
      BRepBndLib::Add(shape, box);
      if (box.IsVoid()) return {};
      const double size = std::sqrt(box.SquareExtent());
      const double deflection = std::max(size * options_.relativeDeflection, 1e-7);
      const double angle = options_.angleDegrees * M_PI / 180;
      BRepMesh_IncrementalMesh mesher(shape, deflection, Standard_False, angle,
                                      facesInParallel ? Standard_True : Standard_False);
      return {};
    } catch (const Standard_Failure& failure) {
      const std::string message = failure.GetMessageString();
      return message.empty() ? "the mesher failed" : message;
    } catch (const std::exception& failure) {
      return failure.what();
    } catch (...) {
      return "the mesher failed";
    }
  }

  void warn(const std::string& message) const {
    if (options_.warning) options_.warning(path_ + ": " + message);
  }

  // The face's triangles in centimetres, outward; false when it has none.
  bool meshOf(const TopoDS_Face& face, MeshData& mesh) {
    TopLoc_Location location;
    const Handle(Poly_Triangulation) triangulation = BRep_Tool::Triangulation(face, location);
    if (triangulation.IsNull() || triangulation->NbTriangles() == 0) {
      ++unmeshedFaces_;
      if (unmeshedFaces_ <= 5) warn("a face did not mesh and is left out");
      if (unmeshedFaces_ == 6) warn("more faces did not mesh and are left out");
      return false;
    }
    const gp_Trsf trsf = location.Transformation();
    const bool reversed = face.Orientation() == TopAbs_REVERSED;
    // The kernel will not move a shape by a reflection, but a file can place
    // a face so; a reflection turns the triangles over as well.
    const bool flip = reversed != trsf.IsNegative();
    const int nodes = triangulation->NbNodes();
    mesh.coordinates.reserve(3 * static_cast<std::size_t>(nodes));
    for (int i = 1; i <= nodes; ++i) {
      const gp_Pnt point = triangulation->Node(i).Transformed(trsf);
      mesh.coordinates.push_back(static_cast<float>(point.X() * units_.centimetres));
      mesh.coordinates.push_back(static_cast<float>(point.Y() * units_.centimetres));
      mesh.coordinates.push_back(static_cast<float>(point.Z() * units_.centimetres));
    }
    for (int t = 1; t <= triangulation->NbTriangles(); ++t) {
      int a, b, c;
      triangulation->Triangle(t).Get(a, b, c);
      if (flip) std::swap(b, c);
      for (int node : {a, b, c}) mesh.indices.push_back(node - 1);
    }
    normalsOf(face, *triangulation, trsf, reversed, mesh);
    if (triangulation->HasUVNodes()) {
      double uMin, uMax, vMin, vMax;
      BRepTools::UVBounds(face, uMin, uMax, vMin, vMax);
      const double uSpan = uMax - uMin, vSpan = vMax - vMin;
      mesh.textureCoordinates.reserve(2 * static_cast<std::size_t>(nodes));
      for (int i = 1; i <= nodes; ++i) {
        const gp_Pnt2d uv = triangulation->UVNode(i);
        mesh.textureCoordinates.push_back(uSpan > 0 ? static_cast<float>((uv.X() - uMin) / uSpan)
                                                    : 0);
        mesh.textureCoordinates.push_back(vSpan > 0 ? static_cast<float>((uv.Y() - vMin) / vSpan)
                                                    : 0);
      }
    }
    return true;
  }

  // Normals of the surface at each node, turned outward for reversed faces;
  // where the surface has none (a cone's apex), the mean of the triangles'.
  void normalsOf(const TopoDS_Face& face, const Poly_Triangulation& triangulation,
                 const gp_Trsf& trsf, bool reversed, MeshData& mesh) {
    const int nodes = triangulation.NbNodes();
    std::vector<gp_XYZ> fromTriangles(static_cast<std::size_t>(nodes), gp_XYZ(0, 0, 0));
    for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
      auto at = [&](std::size_t k) {
        const auto node = static_cast<std::size_t>(mesh.indices[i + k]);
        return gp_XYZ(mesh.coordinates[3 * node], mesh.coordinates[3 * node + 1],
                      mesh.coordinates[3 * node + 2]);
      };
      const gp_XYZ normal = (at(1) - at(0)).Crossed(at(2) - at(0));
      for (std::size_t k = 0; k < 3; ++k)
        fromTriangles[static_cast<std::size_t>(mesh.indices[i + k])] += normal;
    }
    std::optional<BRepAdaptor_Surface> surface;
    std::optional<BRepLProp_SLProps> properties;
    if (triangulation.HasUVNodes()) {
      // The face without its placement: the normals are placed below.
      surface.emplace(TopoDS::Face(face.Located(TopLoc_Location())), Standard_False);
      properties.emplace(*surface, 1, 1e-9);
    }
    mesh.normals.reserve(3 * static_cast<std::size_t>(nodes));
    for (int i = 1; i <= nodes; ++i) {
      gp_XYZ normal = fromTriangles[static_cast<std::size_t>(i - 1)];
      if (properties) {
        const gp_Pnt2d uv = triangulation.UVNode(i);
        properties->SetParameters(uv.X(), uv.Y());
        if (properties->IsNormalDefined()) {
          gp_Dir surfaceNormal = properties->Normal();
          surfaceNormal.Transform(trsf);
          if (reversed) surfaceNormal.Reverse();
          normal = surfaceNormal.XYZ();
        }
      }
      const double length = normal.Modulus();
      if (length > 0) normal /= length;
      mesh.normals.push_back(static_cast<float>(normal.X()));
      mesh.normals.push_back(static_cast<float>(normal.Y()));
      mesh.normals.push_back(static_cast<float>(normal.Z()));
    }
  }

  const std::string& path_;
  const ReadOptions& options_;
  Units units_;
  Handle(XCAFDoc_ShapeTool) shapes_;
  Handle(XCAFDoc_ColorTool) colours_;
  Handle(XCAFDoc_LayerTool) layers_;
  AppearanceTable appearances_;
  UniqueNames names_;
  std::vector<ComponentData> components_;
  std::map<std::tuple<std::string, bool, std::string>, std::string> made_;
  std::map<std::string, int> placements_;
  std::map<std::string, std::shared_ptr<DeferredMeasures>> exactMeasures_;
  std::size_t triangles_ = 0, unmeshedFaces_ = 0;
};

// The file's shapes in a new assembly document; throws DesignError.
Units readIntoDocument(const std::string& path, const std::string& extension,
                       Handle(TDocStd_Document) document) {
  Units units;
  if (extension == ".step" || extension == ".stp") {
    STEPCAFControl_Reader reader;
    reader.SetColorMode(true);
    reader.SetNameMode(true);
    reader.SetLayerMode(true);
    if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) {
      throw DesignError(path + ": not a readable STEP file");
    }
    TColStd_SequenceOfAsciiString lengths, angles, solidAngles;
    reader.ChangeReader().FileUnits(lengths, angles, solidAngles);
    if (!lengths.IsEmpty()) {
      if (auto name = hostUnitName(lengths.First().ToCString()); !name.empty()) units.name = name;
    }
    placeStepAssemblies(reader.ChangeReader());
    if (!reader.Transfer(document)) throw DesignError(path + ": the STEP file holds no shapes");
  } else if (extension == ".iges" || extension == ".igs") {
    IGESCAFControl_Reader reader;
    reader.SetColorMode(true);
    reader.SetNameMode(true);
    reader.SetLayerMode(true);
    if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) {
      throw DesignError(path + ": not a readable IGES file");
    }
    if (auto name = igesUnitName(reader.IGESModel()->GlobalSection().UnitFlag()); !name.empty()) {
      units.name = name;
    }
    if (!reader.Transfer(document)) throw DesignError(path + ": the IGES file holds no shapes");
  } else {
    TopoDS_Shape shape;
    BRep_Builder builder;
    if (!BRepTools::Read(shape, path.c_str(), builder) || shape.IsNull()) {
      throw DesignError(path + ": not a readable BREP file");
    }
    // A BREP file carries no unit; millimetres are the kernel's convention.
    XCAFDoc_DocumentTool::ShapeTool(document->Main())->AddShape(shape, Standard_False);
    return units;
  }
  // Coordinates arrive in the document's unit, whatever the file's was.
  double metres = 0;
  if (XCAFDoc_DocumentTool::GetLengthUnit(document, metres) && metres > 0) {
    units.centimetres = metres * 100;
  }
  return units;
}

}  // namespace

HostData convertCadDocument(const Handle(TDocStd_Document) & document, const std::string& origin,
                            const std::string& unitName, double centimetresPerUnit,
                            const ReadOptions& options) {
  silenceKernelMessages();
  try {
    return Converter(origin, options, document, Units{unitName, centimetresPerUnit}).convert();
  } catch (const Standard_Failure& failure) {
    throw DesignError(origin + ": the model cannot be read: " + failure.GetMessageString());
  }
}

HostData readCadFileInProcess(const std::string& path, const ReadOptions& options) {
  if (!platform::is_readable_file(path)) throw DesignError(path + ": cannot open the file");
  silenceKernelMessages();
  const std::string extension = lowerExtension(path);
  Handle(XCAFApp_Application) application = XCAFApp_Application::GetApplication();
  Handle(TDocStd_Document) document;
  application->NewDocument("MDTV-XCAF", document);
  struct Closer {
    Handle(XCAFApp_Application) application;
    Handle(TDocStd_Document) document;
    ~Closer() {
      try {
        application->Close(document);
      } catch (...) {
      }
    }
  } closer{application, document};
  try {
    OCC_CATCH_SIGNALS
    if (options.progress) options.progress("reading", 0, 0);
    auto start = Clock::now();
    const Units units = readIntoDocument(path, extension, document);
    if (options.times) options.times->reading += secondsSince(start);
    return Converter(path, options, document, units).convert();
  } catch (const Standard_Failure& failure) {
    throw DesignError(path + ": the file cannot be read: " + failure.GetMessageString());
  } catch (const std::bad_alloc&) {
    throw DesignError(path + ": the model does not fit in memory");
  }
}

}  // namespace host::readers
