// State texts read before they reach the plug-in library: a preset of a
// plug-in names it; texts with an IRI that is not absolute are refused
// before any Turtle reader sees them (the reader leaks over them, which
// LeakSanitizer reports when this program ends).
#include "platform/sys/lv2/lv2.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char kPrefixes[] =
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n";

std::string Preset(const std::string& subject, const std::string& plugin, const std::string& label) {
  return std::string(kPrefixes) + subject + " a pset:Preset ;\n  lv2:appliesTo " + plugin + " ;\n  rdfs:label " +
         label + " .\n";
}

TEST(LV2State, PresetTextsNameTheirPlugin) {
  struct Case {
    const char* name;
    std::string text;
    const char* uri;  // "" when refused
  };
  const std::string amp = "<http://lv2plug.in/plugins/eg-amp>";
  const Case cases[] = {
      {"plain", Preset("<urn:movra:plugin-state>", amp, "\"Quiet\""), "http://lv2plug.in/plugins/eg-amp"},
      // Angle brackets inside strings and comments are no IRIs.
      {"brackets in a label", Preset("<urn:movra:plugin-state>", amp, "\"a <b> c\"") + "# <d>\n",
       "http://lv2plug.in/plugins/eg-amp"},
      {"brackets in a long label", Preset("<urn:movra:plugin-state>", amp, "'''x\n<y''' "),
       "http://lv2plug.in/plugins/eg-amp"},
      {"no preset subject", std::string(kPrefixes) + "<urn:a> lv2:appliesTo " + amp + " .\n", ""},
      {"scheme without its colon", Preset("<urn:movra:plugin-state>", "<http//lv2plug.in/plugins/eg-amp>", "\"q\""),
       ""},
      {"subject without a colon", Preset("<http//example.org/state>", amp, "\"q\""), ""},
      {"relative subject", Preset("<state>", amp, "\"q\""), ""},
      // Names under a prefix whose IRI lacks its colon.
      {"prefix without its colon", "@prefix my: <http//example.org/> .\n" + Preset("my:state", amp, "\"q\""), ""},
      {"relative prefix", "@prefix my: <rel/> .\n" + Preset("<urn:movra:plugin-state>", amp, "my:label"), ""},
      {"empty IRI", Preset("<>", amp, "\"q\""), ""},
      {"colon after the scheme's end", Preset("<ab/c:d>", amp, "\"q\""), ""},
      {"unterminated", std::string(kPrefixes) + "<http//x", ""},
      {"not Turtle", "not a state", ""},
      // The plug-in named by a literal or a blank node in place of a URI.
      {"plug-in named by a number", Preset("<urn:movra:plugin-state>", "3", "\"q\""), ""},
      {"plug-in named by a string", Preset("<urn:movra:plugin-state>", "\"http://lv2plug.in/plugins/eg-amp\"", "\"q\""),
       ""},
      {"plug-in named by a blank node", Preset("<urn:movra:plugin-state>", "[]", "\"q\""), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each text is read several times: a leak would grow with every read.
    for (int i = 0; i < 3; i++) EXPECT_EQ(LLV2StatePluginUri(c.text), c.uri);
  }
}

}  // namespace
