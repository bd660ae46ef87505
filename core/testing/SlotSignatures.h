#pragma once
// Test helper: the signatures of the slots a class declares itself (not
// those of its bases), in declaration order, as Qt normalises them
// ("setName(QString)").

#include <QMetaMethod>
#include <QMetaObject>

#include <algorithm>
#include <string>
#include <vector>

inline std::vector<std::string> slotSignatures(const QMetaObject& meta) {
  std::vector<std::string> signatures;
  for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
    if (meta.method(i).methodType() == QMetaMethod::Slot)
      signatures.push_back(meta.method(i).methodSignature().toStdString());
  return signatures;
}

// The same, sorted: for classes whose slots are declared in several blocks,
// where the order carries no meaning.
inline std::vector<std::string> sortedSlotSignatures(const QMetaObject& meta) {
  std::vector<std::string> signatures = slotSignatures(meta);
  std::sort(signatures.begin(), signatures.end());
  return signatures;
}

inline std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}
