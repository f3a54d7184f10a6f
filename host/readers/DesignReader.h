// Design files of every format the stand-in host can open: its own JSON
// design files, glTF/GLB scenes and, where the build has the CAD kernel,
// STEP, IGES and BREP models. The file's extension picks the reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/sim/DesignData.h"
#include "host/sim/DesignError.h"

namespace host::sim {
class SimHost;
}

namespace host::readers {

// What a reader reports while it works: a short description of the step and
// how far it is (total 0: no count known).
using Progress = std::function<void(const std::string& step, std::size_t done, std::size_t total)>;

struct ReadOptions {
  // Largest distance between a meshed face and its surface, as a fraction of
  // the part's size (the diagonal of its bounding box).
  double relativeDeflection = 0.001;
  // Largest angle between neighbouring triangles' normals on a curved face.
  double angleDegrees = 20;
  // Where images embedded in a glTF file are written; empty: the folder of
  // the design file. They are named after imageOwner (default: the design
  // file's name), "bracket.lvs.image0.png", so they never replace a file
  // that is not the owner's.
  std::string imageFolder;
  std::string imageOwner;
  // When given, embedded images are handed back here instead of written, so
  // that they are written only once the export has succeeded.
  std::vector<struct EmbeddedImage>* heldImages = nullptr;
  // The folder the scene will be read from: image files below it are named
  // relative to it, all others by absolute path. Empty: all absolute.
  std::string sceneFolder;
  // The file was modelled with Z up (as many CAD systems do); STEP, IGES and
  // BREP files say nothing of it, so they are read as they are unless told.
  // glTF is Y-up by its definition and JSON designs are taken as given.
  bool zUp = false;
  // Whether a glTF file may name buffers and images outside its own folder
  // (an absolute path, "..", a link leading out).
  bool allowFilesOutsideFolder = false;
  // A CAD file read in a child process hands over exact areas and volumes
  // only when asked: measuring every part costs about as much as meshing it,
  // and no command needs them. Read in this process, they are always
  // measured when first asked for.
  bool exactMeasures = false;
  // Limits of the child process that reads a CAD file: how long it may
  // take, how much memory (address space) and how deep a stack it may use.
  unsigned cadSeconds = 600;
  std::uint64_t cadMemoryBytes = std::uint64_t(16) << 30;
  std::size_t cadStackBytes = std::size_t(1) << 30;
  Progress progress;
  // Faces that do not mesh and other things left out; the read goes on.
  std::function<void(const std::string& message)> warning;
  // When given, filled with where the time went.
  struct Times* times = nullptr;
  // Threads that mesh CAD parts at once; 0: one per core.
  std::size_t meshThreads = 0;
};

// An image stored inside a design file, to be written to path.
struct EmbeddedImage {
  std::string path;
  std::string bytes;
};

// Writes held images; false (with the path that failed) when one cannot be written.
bool writeEmbeddedImages(const std::vector<EmbeddedImage>& images, std::string& failedPath);

// Processor seconds spent in the CAD kernel (reading the file, meshing) and
// in turning its result into the host's design (exact measures are taken
// later, when a command asks for them).
struct Times {
  double reading = 0;
  double meshing = 0;
  double converting = 0;
  // Wall seconds of meshing: its processor time shared out over the cores.
  double meshingWall = 0;
};

// Throws host::sim::DesignError naming the file.
host::sim::HostData readDesign(const std::string& utf8_path, const ReadOptions& options = {});

// A host holding the file's design.
std::unique_ptr<host::sim::SimHost> loadHost(const std::string& utf8_path,
                                             const ReadOptions& options = {});

// The extensions this build reads, for help texts: ".json, .gltf, .glb, ...".
std::string acceptedExtensions();

// False in builds without the CAD kernel (no STEP, IGES or BREP).
bool readsCadFormats();

// True for the extensions of STEP, IGES and BREP files.
bool isCadFile(const std::string& utf8_path);

}  // namespace host::readers
