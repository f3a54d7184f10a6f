// Placements of a STEP file's assemblies, worked out ahead of the kernel's
// transfer. The kernel's own reader looks, for every placement, through all
// the placements of the assembly it belongs to (to see which side of the
// relation is the parent, and where the placement's axes are), so an
// assembly of n placements costs n * n. Here every placement is found
// through maps made once, the part it places is transferred once, and the
// placed part is handed to the kernel's transfer as the placement's result;
// the kernel then builds the document (names, colours, layers) as it always
// does. Native builds only.
#pragma once

class STEPControl_Reader;

namespace host::readers {

// After ReadFile and before Transfer. Placements this does not recognise
// beyond doubt (a relation written the other way round, axes not found in
// their representations, more than one shape for a placement) are left to
// the kernel. Returns how many placements were made here.
int placeStepAssemblies(STEPControl_Reader& reader);

}  // namespace host::readers
