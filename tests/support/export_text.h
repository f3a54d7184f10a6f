// What every Export of a millimetre design writes before the design itself:
// the file header, the banner, the version and the import options.
#pragma once

inline constexpr char kMillimetreExportHead[] = R"lvs(//---orvane:dal:7---
//---import:dal:1---
//---id:1---
// This is a LumiVex scene file

#print "LumiVex SceneApi oo 9.1.3  (built Tue Apr 30 15:11:26 2019)"
version 9

load "orvrtopt.so" {
 "import_mode" on,
 "import_merge_groups" on,
 "import_merge_objects" on,
 "import_up_vector" 1,
 "meter_scale" 1000,
 "import_keep_original" on,
 "import_center_geometry" on,
 "import_snap_to_ground" on,
 "import_adjust_camera" on,
 "import_adjust_environment" on,
 "ext" on,
}

)lvs";
