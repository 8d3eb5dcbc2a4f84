package sdktest;

import static sdktest.TestRunner.check;

/** The newer kernel bridge in a VM where its Java class does not exist: the library fails to load. */
public final class KernelBridgeNoClassTest {
    public static void main(String[] args) {
        TestRunner.run(KernelBridgeNoClassTest.class);
    }

    public static void testLoadFailsWithoutTheClass() {
        boolean refused = false;
        try {
            System.load(System.getProperty("sdktest.lib") + "/libtolvexan_emv_kernel.so");
        } catch (LinkageError expected) {  // the pending NoClassDefFoundError, or UnsatisfiedLinkError
            refused = true;
        }
        check(refused, "JNI_OnLoad refuses the load when its class is missing");
    }
}
