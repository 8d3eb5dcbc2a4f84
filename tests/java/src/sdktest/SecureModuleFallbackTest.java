package sdktest;

import static sdktest.TestRunner.check;
import static sdktest.TestRunner.checkEquals;

import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;

/**
 * The secure-module bridge in a VM whose class path lacks the older class name (or holds a version of
 * it that cannot take the natives): the natives land on the class named by the system property
 * sdktest.hsmClass. Runs without the key-object password setting.
 */
public final class SecureModuleFallbackTest {
    static final String[] CLASSES = {
        "com.brimsart.jniinterface.HSMInterface",
        "com.tolvexan.internal.jniinterface.HSMInterface",
        "com.tolvexan.devices.jniinterface.HSMInterface",
    };
    static Class<?> expected;

    public static void main(String[] args) throws Exception {
        System.load(System.getProperty("sdktest.lib") + "/libjni_brimsart_hsm.so");
        expected = Class.forName(System.getProperty("sdktest.hsmClass"));
        TestRunner.run(SecureModuleFallbackTest.class);
    }

    static Object call(Class<?> cls, String name, Class<?>[] types, Object... args) throws Throwable {
        Method m = cls.getMethod(name, types);
        try {
            return m.invoke(null, args);
        } catch (InvocationTargetException e) {
            throw e.getCause();
        }
    }

    static int callInt(String name, Class<?>[] types, Object... args) throws Throwable {
        return (Integer) call(expected, name, types, args);
    }

    static final Class<?>[] NONE = {};

    public static void testTheNativesLandOnTheExpectedClassOnly() throws Throwable {
        check(!(Boolean) call(expected, "isOpened", NONE), "registered on " + expected.getName());
        for (String name : CLASSES) {
            Class<?> other;
            try {
                other = Class.forName(name);
            } catch (ClassNotFoundException absent) {
                continue;
            }
            if (other == expected) continue;
            // isOpened comes late in the table: a registration refused on an earlier method leaves it unbound.
            boolean unlinked = false;
            try {
                call(other, "isOpened", NONE);
            } catch (UnsatisfiedLinkError e) {
                unlinked = true;
            }
            check(unlinked, name + " has no natives");
        }
    }

    public static void testTheModuleWorksThroughTheFallbackClass() throws Throwable {
        SecureModuleVault.reset();
        SecureModuleVault.useWrapper("libvaultcore.so");
        checkEquals(0, callInt("open", NONE), "open");
        SecureModuleVault.randomFixed(new byte[] {0x11, 0x22});
        byte[] out = new byte[4];
        checkEquals(4, callInt("getRandom", new Class<?>[] {byte[].class, int.class}, out, 4), "random");
        checkEquals(0x22, out[3], "bytes copied back");
        checkEquals(0, callInt("close", NONE), "close");
    }

    public static void testTheKeyObjectIsRefusedWithoutThePasswordSetting() throws Throwable {
        check(System.getenv("HSM_KEY_OBJECT_PASSWORD") == null, "this scenario runs without the setting");
        SecureModuleVault.reset();
        SecureModuleVault.useWrapper("libvaultcore.so");
        checkEquals(0, callInt("open", NONE), "open");
        NativeProbe.startLogCapture();
        byte[] key = {1, 2, 3, 4};
        checkEquals(-1, callInt("saveUnionPayPrivateKey", new Class<?>[] {byte[].class, int.class}, key, 4), "save");
        checkEquals(-1, callInt("deleteUnionPayPrivateKey", NONE), "delete");
        checkEquals(0, SecureModuleVault.calls("hsm_vkt_save_object"), "nothing saved");
        checkEquals(0, SecureModuleVault.calls("hsm_vkt_delete_object"), "nothing deleted");
        boolean named = false;
        for (String r : NativeProbe.logRecords()) named |= r.startsWith("HAL_JNI|6|") && r.contains("HSM_KEY_OBJECT_PASSWORD");
        check(named, "the missing setting is logged by name");
        check(NativeProbe.logged("HAL_JNI", "native_hsm_vkt_save_unionpay_prikey() end result = -1"), "end line");
        checkEquals(0, callInt("close", NONE), "close");
    }
}
