// Test-only natives of sdktest.LegacyCardDriverLibrary: which driver library the older card-reader
// bridges open (through the preloaded path shim), and the stand-in's memory cards.

#include "tolvexan_sim.h"

#include <dlfcn.h>
#include <jni.h>

#include <cstdint>
#include <vector>

namespace {

// A null array and an empty one both come back as an empty vector, so a caller cannot tell them
// apart. The bytes are a copy, so there is nothing to release to the JVM afterwards.
std::vector<uint8_t> bytesOf(JNIEnv* env, jbyteArray array) {
  std::vector<uint8_t> out(array != nullptr ? static_cast<size_t>(env->GetArrayLength(array)) : 0);
  if (!out.empty()) env->GetByteArrayRegion(array, 0, static_cast<jsize>(out.size()), reinterpret_cast<jbyte*>(out.data()));
  return out;
}

// Needs a length of zero or more. When the JVM cannot allocate the array, the result is null with
// a Java exception pending, and the copy is skipped.
jbyteArray arrayOf(JNIEnv* env, const uint8_t* bytes, int length) {
  jbyteArray out = env->NewByteArray(length);
  if (out != nullptr && length > 0) env->SetByteArrayRegion(out, 0, length, reinterpret_cast<const jbyte*>(bytes));
  return out;
}

}  // namespace

#define TEST_NATIVE extern "C" __attribute__((visibility("default")))

// Where the driver's system path leads, through the preloaded path shim; false without the shim.
TEST_NATIVE jboolean Java_sdktest_LegacyCardDriverLibrary_redirect(JNIEnv* env, jclass, jstring target) {
  using RedirectFn = void (*)(const char*);
  // Looked up at run time and not linked, so this library also loads in a JVM that was started
  // without the shim.
  auto redirect = reinterpret_cast<RedirectFn>(dlsym(RTLD_DEFAULT, "sdktest_redirect_driver"));
  if (redirect == nullptr) return JNI_FALSE;
  const char* chars = env->GetStringUTFChars(target, nullptr);
  // The text is valid only until the release below. Both shims that export this function store
  // their own copy, so releasing it right after the call is fine.
  redirect(chars);
  env->ReleaseStringUTFChars(target, chars);
  return JNI_TRUE;
}

TEST_NATIVE jint Java_sdktest_LegacyCardDriverLibrary_contactMemoryLoad(JNIEnv* env, jclass, jint slot,
                                                                        jbyteArray data, jbyteArray code) {
  const std::vector<uint8_t> area = bytesOf(env, data);
  const std::vector<uint8_t> secret = bytesOf(env, code);
  return tvx_sim_contact_memory_load(slot, area.data(), static_cast<int>(area.size()),
                                     secret.empty() ? nullptr : secret.data(), static_cast<int>(secret.size()));
}

TEST_NATIVE jbyteArray Java_sdktest_LegacyCardDriverLibrary_contactMemoryPeek(JNIEnv* env, jclass, jint slot,
                                                                              jint address, jint length) {
  std::vector<uint8_t> out(length > 0 ? static_cast<size_t>(length) : 0);
  // Only a full read counts: asking for 8 bytes and getting 5 gives null, not a shorter array.
  if (tvx_sim_contact_memory_peek(slot, address, out.data(), length) != length) return nullptr;
  return arrayOf(env, out.data(), length);
}

TEST_NATIVE jint Java_sdktest_LegacyCardDriverLibrary_contactMemoryAttempts(JNIEnv*, jclass, jint slot) {
  return tvx_sim_contact_memory_attempts(slot);
}

TEST_NATIVE jint Java_sdktest_LegacyCardDriverLibrary_contactlessMemoryLoad(JNIEnv* env, jclass, jbyteArray blocks) {
  const std::vector<uint8_t> memory = bytesOf(env, blocks);
  return tvx_sim_contactless_memory_load(memory.data(), static_cast<int>(memory.size()));
}

TEST_NATIVE jbyteArray Java_sdktest_LegacyCardDriverLibrary_contactlessMemoryPeek(JNIEnv* env, jclass, jint block) {
  uint8_t out[16];
  if (tvx_sim_contactless_memory_peek(block, out) != 16) return nullptr;
  return arrayOf(env, out, 16);
}

// native_contactless_card_get_handle of the loaded contactless bridge, which Java cannot reach;
// -1000 when the bridge is not loaded or lacks the export.
TEST_NATIVE jint Java_sdktest_LegacyCardDriverLibrary_contactlessBridgeHandle(JNIEnv* env, jclass, jstring path) {
  const char* chars = env->GetStringUTFChars(path, nullptr);
  // RTLD_NOLOAD finds the bridge only if the process already has it, so this call cannot load a
  // fresh copy with a state of its own. A successful call adds a reference, which the dlclose
  // below gives back once the handle has been read.
  void* bridge = dlopen(chars, RTLD_NOW | RTLD_NOLOAD);
  env->ReleaseStringUTFChars(path, chars);
  if (bridge == nullptr) return -1000;
  using HandleFn = int (*)();
  auto getHandle = reinterpret_cast<HandleFn>(dlsym(bridge, "native_contactless_card_get_handle"));
  const int result = getHandle != nullptr ? getHandle() : -1000;
  dlclose(bridge);
  return result;
}
