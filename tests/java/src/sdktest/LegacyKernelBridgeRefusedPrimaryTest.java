package sdktest;

import static sdktest.LegacyKernelBridgeSupport.LIB;
import static sdktest.LegacyKernelBridgeSupport.next;
import static sdktest.LegacyKernelBridgeSupport.useKernel;
import static sdktest.TestRunner.check;
import static sdktest.TestRunner.checkEquals;

import com.brimsart.jniinterface.EMVKernelCallbacks;
import com.tolvexan.internal.jniinterface.EMVKernelInterface;

/**
 * The older kernel bridge in a VM whose primary class lacks most natives: registration there fails
 * and moves on to the fallback class. The callback class is still chosen by name order, so the
 * callbacks reach the primary class.
 */
public final class LegacyKernelBridgeRefusedPrimaryTest {
    public static void main(String[] args) {
        System.load(LegacyKernelBridgeSupport.BRIDGE);
        TestRunner.run(LegacyKernelBridgeRefusedPrimaryTest.class);
    }

    // With the found form the search would end at the primary class and these natives would stay
    // unlinked.
    public static void test01_theNativesLandOnTheFallbackClass() throws Exception {
        NativeProbe.startLogCapture();
        useKernel(LIB + "/libfake_chip_kernel_legacy.so");
        checkEquals(0, EMVKernelInterface.loadEMVKernel(), "load through the fallback class");
        check(!NativeProbe.loggedAnywhere("Find class"), "the primary class exists");
        EMVKernelCallbacks.received.clear();
        EMVKernelInterface.emv_kernel_initialize();
        checkEquals(0, EMVKernelInterface.emv_process_next(), "process next");
        check(next("cardEventOccured").receiver == com.brimsart.jniinterface.EMVKernelInterface.class,
                "the card event reaches the primary class");
        check(next("emvProcessCallback").receiver == com.brimsart.jniinterface.EMVKernelInterface.class,
                "the status reaches the primary class");
    }
}
