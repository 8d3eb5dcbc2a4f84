#pragma once

#include <jni.h>

// What the two older card-reader bridges share: where the driver library lives on the terminal, the
// lookup of its functions into a binding table, and the Java class that receives reader events.
namespace legacy_bridge {

// The older bridges load the driver from the system partition, never from the search path.
constexpr char kDriverLibraryPath[] = "/system/lib/libtolvexanDriver.so";

void* lookupFunction(void* library, const char* name);

// Looks name up in the library into slot (typed as the table's member); true when found.
template <typename FnPtr>
bool bindFunction(void* library, const char* name, FnPtr& slot) {
  slot = reinterpret_cast<FnPtr>(lookupFunction(library, name));
  return slot != nullptr;
}

// The static Java method that reader events go to, found on the primary class or else on the
// fallback class. Held as a global reference from the open that binds to the close that releases.
struct CallbackTarget {
  jclass cls = nullptr;
  jmethodID method = nullptr;
};

// Fills target and logs nothing; false (no reference kept, exception cleared) when neither class
// or the method is found.
bool findCallbackTarget(JNIEnv* env, const char* primaryClass, const char* fallbackClass, const char* method,
                        const char* signature, CallbackTarget& target);
// Deletes the global reference, if any, and forgets the method.
void releaseCallbackTarget(JNIEnv* env, CallbackTarget& target);

}  // namespace legacy_bridge
