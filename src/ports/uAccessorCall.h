#pragma once

#include <functional>
#include <type_traits>

// A property's getter is callable as get(const T&) or get(const T&, int index), its setter as
// set(T&, V) or set(T&, V, int index): the index picks the n-th curve, axis or column. The
// project file's entries and the property pages call both forms through these two.

template <class V, class T, class G>
V CallGetter(const G& get, const T& obj, int index) {
  if constexpr (std::is_invocable_v<const G&, const T&, int>)
    return static_cast<V>(std::invoke(get, obj, index));
  else
    return static_cast<V>(std::invoke(get, obj));
}

template <class V, class T, class S>
void CallSetter(const S& set, T& obj, const V& v, int index) {
  if constexpr (std::is_invocable_v<const S&, T&, const V&, int>)
    std::invoke(set, obj, v, index);
  else
    std::invoke(set, obj, v);
}
