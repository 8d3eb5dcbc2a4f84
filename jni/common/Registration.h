#pragma once

#include <jni.h>

// Registration of a bridge's native-method table on its Java class, for both generations.
namespace jni_scaffold {

constexpr jint kJniVersion14 = 0x10004;

// Newer generation: GetEnv 1.4 (on failure logs getEnvFailText at INFO), FindClass, RegisterNatives.
// Returns kJniVersion14, or -1 on any failure.
jint onLoadNewer(JavaVM* vm, const char* getEnvFailText, const char* className,
                 const JNINativeMethod* methods, int count);

// How an older bridge treats a class that exists but whose RegisterNatives fails:
// Found ends the search with success; Registered moves on to the next class name.
enum class RegisterForm { Found, Registered };

// register_class_natives of the older generation: 0 when the class is missing (or, in the
// Registered form, when RegisterNatives fails), else 1.
int registerClassNatives(JNIEnv* env, const char* className, const JNINativeMethod* methods,
                         int count, RegisterForm form);

struct ClassTable {
  const char* className;
  const JNINativeMethod* methods;
  int count;
};

// register_module_natives of the older generation: tries the classes in order, clearing the
// pending exception before each further try; returns the first non-zero result, or 0.
int registerModuleNatives(JNIEnv* env, const ClassTable* classes, int classCount,
                          RegisterForm form);

// Older generation JNI_OnLoad: GetEnv 1.4 (failure: INFO text, -1); a null environment is a fatal
// assertion reported with the library's source name and line; then registerModule decides.
jint onLoadOlder(JavaVM* vm, const char* getEnvFailText, const char* assertSource,
                 int assertLine, int (*registerModule)(JNIEnv*));

}  // namespace jni_scaffold
