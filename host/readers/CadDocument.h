// The CAD reader's second half, for code that already holds an assembly
// document of the kernel (tests, other importers): the document's tree
// becomes the host's design. Native builds only.
#pragma once

#include <TDocStd_Document.hxx>
#include <string>

#include "host/readers/DesignReader.h"

namespace host::readers {

// origin names the design and starts every message; lengths in the document
// are centimetresPerUnit centimetres each, and unitName is the design's unit.
host::sim::HostData convertCadDocument(const Handle(TDocStd_Document) & document,
                                       const std::string& origin, const std::string& unitName,
                                       double centimetresPerUnit, const ReadOptions& options = {});

}  // namespace host::readers
