package sdktest;

import static sdktest.TestRunner.check;

/** The older kernel bridge in a VM where neither of its Java classes exists: the library fails to load. */
public final class LegacyKernelBridgeNoClassTest {
    public static void main(String[] args) {
        TestRunner.run(LegacyKernelBridgeNoClassTest.class);
    }

    public static void testLoadFailsWithoutEitherClass() {
        boolean refused = false;
        try {
            System.load(System.getProperty("sdktest.lib") + "/libjni_brimsart_emv.so");
        } catch (LinkageError expected) {  // JNI_OnLoad's -1 after both names were tried
            refused = true;
        }
        check(refused, "JNI_OnLoad refuses the load when no class name resolves");
    }
}
