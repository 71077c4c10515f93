// Objects of the runtime component live on its allocator, so that the fault
// hook reaches them and they go back with MKfree.  An object that cannot be
// allocated is a null result, never an exception.
#ifndef VKR_RUNTIME_OBJECT_H
#define VKR_RUNTIME_OBJECT_H

#include <new>

#include "vkrsdk30.h"

template <typename T>
T* RuntimeNew() {
  void* p = MKallocI(sizeof(T), 255);
  return p ? new (p) T() : nullptr;
}

template <typename T, typename A>
T* RuntimeNew(A arg) {
  void* p = MKallocI(sizeof(T), 255);
  return p ? new (p) T(arg) : nullptr;
}

template <typename T>
void RuntimeDelete(T* object) {
  if (!object) return;
  object->~T();
  MKfree(object);
}

#endif
