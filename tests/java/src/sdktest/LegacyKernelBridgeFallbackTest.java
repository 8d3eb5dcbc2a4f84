package sdktest;

import static sdktest.LegacyKernelBridgeSupport.LIB;
import static sdktest.LegacyKernelBridgeSupport.next;
import static sdktest.LegacyKernelBridgeSupport.useKernel;
import static sdktest.TestRunner.check;
import static sdktest.TestRunner.checkEquals;

import com.brimsart.jniinterface.EMVKernelCallbacks;
import com.tolvexan.internal.jniinterface.EMVKernelInterface;

/**
 * The older kernel bridge in a VM that has only its fallback class: the natives are registered
 * there, and the callbacks reach it.
 */
public final class LegacyKernelBridgeFallbackTest {
    public static void main(String[] args) {
        System.load(LegacyKernelBridgeSupport.BRIDGE);
        TestRunner.run(LegacyKernelBridgeFallbackTest.class);
    }

    public static void test01_theLoadNamesTheMissingPrimaryClassAndUsesTheFallback() throws Exception {
        NativeProbe.startLogCapture();
        useKernel(LIB + "/libfake_chip_kernel_legacy.so");
        checkEquals(0, EMVKernelInterface.loadEMVKernel(), "load");
        check(NativeProbe.logged("HAL_JNI|6", "Find class [com/brimsart/jniinterface/EMVKernelInterface] failed ....."),
                "the missing primary class is logged");
        check(!NativeProbe.loggedAnywhere("FindClass() Error"), "the fallback was found");
        checkEquals(101, EMVKernelInterface.open_reader(1), "natives registered on the fallback class");

        EMVKernelCallbacks.received.clear();
        EMVKernelInterface.emv_kernel_initialize();
        checkEquals(0, EMVKernelInterface.emv_process_next(), "process next");
        EMVKernelCallbacks.Callback event = next("cardEventOccured");
        EMVKernelCallbacks.Callback status = next("emvProcessCallback");
        check(event.receiver == EMVKernelInterface.class, "the card event reaches the fallback class");
        check(status.receiver == EMVKernelInterface.class, "the status reaches the fallback class");
        check(status.status[0] == 2 && status.status[1] == 1, "status {2, 1}");
    }
}
