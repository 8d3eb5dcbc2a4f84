#pragma once

#include <jni.h>

#include <atomic>
#include <cstdint>

// What both kernel-bridge generations do inside a callback once the thread has a JNI environment.
namespace kernel_bridge {

// Attaches the kernel's thread to the VM; on failure logs "<method>: AttachCurrentThread() failed".
bool attachKernelThread(JavaVM* vm, JNIEnv** env, const char* method);

// Keeps a global reference to cls (a local reference, deleted here) in slot, replacing the one
// there; a null cls logs "FindClass() Error....." and leaves the slot null. A reference that was
// published is never deleted: callbacks on kernel threads may hold it at any time.
void keepCallbackClass(JNIEnv* env, jclass cls, std::atomic<jclass>& slot);

// Calls the static cardEventOccured(int) of cls with the event. A null cls behaves as a class
// without the method.
void callCardEventOccured(JNIEnv* env, jclass cls, int event);

// Calls the static emvProcessCallback(byte[]) of cls with a new array {status, info}, the first two
// bytes of the kernel's status record.
void callEmvProcessCallback(JNIEnv* env, jclass cls, const uint8_t* statusInfo);

}  // namespace kernel_bridge
