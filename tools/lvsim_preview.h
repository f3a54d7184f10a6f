// lvsim --preview: a picture of each scene lvsim takes.
#pragma once

#include <string>
#include <vector>

// Draws the held scene of a document and writes it as <document>.png in
// folder (the document name made safe as for the dump). Returns the lines to
// log: where the picture went and what was wrong with the scene, or why no
// picture was written.
std::vector<std::string> write_scene_picture(const std::string& folder, const std::string& document,
                                             const std::string& scene_text);
