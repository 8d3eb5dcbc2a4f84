package sdktest;

import static sdktest.TestRunner.check;

/** The secure-module bridge in a VM where none of its three class names exists: the library fails to load. */
public final class SecureModuleNoClassTest {
    public static void main(String[] args) {
        TestRunner.run(SecureModuleNoClassTest.class);
    }

    public static void testLoadFailsWithoutAnyClass() {
        boolean refused = false;
        try {
            System.load(System.getProperty("sdktest.lib") + "/libjni_brimsart_hsm.so");
        } catch (LinkageError expected) {
            refused = true;
        }
        check(refused, "JNI_OnLoad refuses the load when no class resolves");
    }
}
