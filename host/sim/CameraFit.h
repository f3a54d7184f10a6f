// The camera the stand-in host shows a design through when the design
// brings none, as Fusion 360 fits the view to a design it opens.
#pragma once

#include "host/sim/DesignData.h"

namespace host::sim {

// A perspective camera with the view angle of the default camera that shows
// every visible mesh of the document's designs, looking at their centre from
// the front-right-top three-quarter direction, upright for the up axis
// (modelingOrientation 0: Y up, 1: Z up). Nothing to show: the default camera.
CameraData fitCamera(const DocumentData& document, int modelingOrientation);

}  // namespace host::sim
