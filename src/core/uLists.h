#pragma once

#include <cstdint>
#include <vector>

// Growable arrays without locking. Their users read Items and Count directly.

class TIntList {
 public:
  std::vector<int32_t> Items;

  explicit TIntList(int n = 0) : Items(n > 0 ? n : 0, 0) {}
  int Count() const { return static_cast<int>(Items.size()); }
  void Add(int32_t value) { Items.push_back(value); }
  void Clear() { Items.clear(); }
};

// References to objects the list does not own.
template <class T>
class TPtrList {
 public:
  std::vector<T*> Items;

  int Count() const { return static_cast<int>(Items.size()); }
  void Add(T* item) { Items.push_back(item); }
  void Clear() { Items.clear(); }
  bool Contains(const T* item) const {
    for (T* p : Items)
      if (p == item) return true;
    return false;
  }
};

// Grows by GrowStep entries at a time; Trim cuts the array to Count.
class TRealList {
 public:
  std::vector<double> Items;  // allocated length = Items.size()
  int Count = 0;
  int GrowStep;

  explicit TRealList(int growStep = 16) : GrowStep(growStep > 0 ? growStep : 1) {}
  void Add(double value) {
    if (Count >= static_cast<int>(Items.size())) Items.resize(Items.size() + GrowStep);
    Items[Count++] = value;
  }
  void Trim() { Items.resize(Count); }
  void Clear() {
    Items.clear();
    Count = 0;
  }
};
