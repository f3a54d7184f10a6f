#include "host/readers/DesignReader.h"

#include "host/readers/CadReader.h"
#include "host/readers/DesignBuilder.h"
#include "host/readers/DesignFile.h"
#include "host/readers/GltfReader.h"
#include "host/sim/CameraFit.h"
#include "host/sim/SimHost.h"
#include "platform/file.h"
#include "platform/folder.h"

namespace host::readers {

using host::sim::DesignError;
using host::sim::HostData;

namespace {

bool isCadExtension(const std::string& extension) {
  return extension == ".step" || extension == ".stp" || extension == ".iges" ||
         extension == ".igs" || extension == ".brep";
}

// These files bring no camera: the view is fitted to the design on open.
HostData withFittedCamera(HostData host) {
  if (host.document)
    host.camera = host::sim::fitCamera(*host.document, host.defaultModelingOrientation);
  return host;
}

}  // namespace

bool isCadFile(const std::string& utf8_path) { return isCadExtension(lowerExtension(utf8_path)); }

HostData readDesign(const std::string& utf8_path, const ReadOptions& options) {
  // Every reader (and the CAD kernel, which opens the path itself) gets only
  // a regular file: a pipe would hold it waiting, a device feed it for ever.
  if (const std::string problem = platform::regular_file_problem(utf8_path); !problem.empty()) {
    throw DesignError(utf8_path + ": cannot open the file: " + problem);
  }
  const std::string extension = lowerExtension(utf8_path);
  if (options.zUp && !isCadExtension(extension) && options.warning) {
    options.warning(utf8_path + ": the up axis is only chosen for STEP, IGES and BREP files; " +
                    "this file is read as it is");
  }
  if (extension == ".gltf" || extension == ".glb")
    return withFittedCamera(readGltfFile(utf8_path, options));
  if (isCadExtension(extension)) {
    HostData host = readCadFile(utf8_path, options);
    colourUncolouredParts(host);
    if (options.zUp) {
      for (auto& product : host.document->products) {
        if (product.design) turnZUpToYUp(*product.design);
      }
    }
    return withFittedCamera(std::move(host));
  }
  // Anything else is taken for the host's own design format, as before.
  return host::readers::readDesignFile(utf8_path);
}

std::unique_ptr<host::sim::SimHost> loadHost(const std::string& utf8_path,
                                             const ReadOptions& options) {
  HostData data = readDesign(utf8_path, options);
  try {
    return std::make_unique<host::sim::SimHost>(std::move(data), utf8_path);
  } catch (const DesignError& error) {
    throw DesignError(utf8_path + ": " + error.what());
  }
}

bool writeEmbeddedImages(const std::vector<EmbeddedImage>& images, std::string& failedPath) {
  for (const auto& image : images) {
    if (!platform::write_file_atomically(image.path, image.bytes)) {
      failedPath = image.path;
      return false;
    }
  }
  return true;
}

std::string acceptedExtensions() {
  std::string list = ".json (design files), .gltf and .glb (glTF 2.0)";
  if (readsCadFormats()) list += ", .step/.stp, .iges/.igs and .brep";
  return list;
}

}  // namespace host::readers
