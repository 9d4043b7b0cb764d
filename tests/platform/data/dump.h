// A text summary of a database's content, the same in the tests and in the child process they
// start: every class with every feature's id, its "name" value and its shape's bounds.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "kestplatform/data.h"
#include "kestrt/automation.h"

namespace kest::platform::data::test {

// Turns a database into text that can be compared as a string, walking classes, then each class's
// features, then the fields of one feature. Lines keep the order in which the class list and the
// cursor deliver them. A failure to list, open or search replaces the whole text with a short
// message.
inline std::string DumpDatabase(IDatabaseEdit* db) {
  std::string out;
  std::vector<std::u16string> names;
  if (FAILED(ListFeatureClasses(db, &names))) return "list failed\n";
  for (const auto& name : names) {
    kest::ComPtr<IFeatureClass> cls;
    if (FAILED(OpenFeatureClass(db, name.c_str(), cls.put()))) return "open failed\n";
    out += "class " + kest::Utf16ToUtf8(name) + "\n";
    kest::ComPtr<IFields> fields;
    // Stays -1 for a class without the field, and its features are then labelled "-".
    LONG name_field = -1;
    if (SUCCEEDED(cls->get_Fields(fields.put())))
      (void)fields->FindField(kest::Bstr("name").get(), &name_field);
    kest::ComPtr<IFeatureCursor> cursor;
    if (FAILED(cls->Search(nullptr, cursor.put()))) return "search failed\n";
    for (;;) {
      kest::ComPtr<IFeature> f;
      if (cursor->NextFeature(f.put()) != S_OK || !f) break;
      LONG oid = 0;
      (void)f->get_OID(&oid);
      std::string label = "-";
      kest::Variant v;
      // A null or non-text value also keeps the "-" label.
      if (name_field >= 0 && SUCCEEDED(f->get_Value(name_field, &v)) && v.vt == VT_BSTR)
        label = kest::Utf16ToUtf8(kest::BstrView(v.bstrVal));
      char box[128] = "none";
      kest::ComPtr<IGeometry> shape;
      kest::ComPtr<IEnvelope> env;
      if (SUCCEEDED(f->get_Shape(shape.put())) && shape &&
          SUCCEEDED(shape->get_Envelope(env.put())) && env) {
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        (void)env->get_XMin(&x0);
        (void)env->get_YMin(&y0);
        (void)env->get_XMax(&x1);
        (void)env->get_YMax(&y1);
        // Six significant digits: 1234567 prints as 1.23457e+06. Four such numbers take at most 55
        // characters with their spaces, well within the buffer.
        std::snprintf(box, sizeof box, "%.6g %.6g %.6g %.6g", x0, y0, x1, y1);
      }
      out += "  " + std::to_string(oid) + " " + label + " [" + box + "]\n";
    }
  }
  return out;
}

}  // namespace kest::platform::data::test
