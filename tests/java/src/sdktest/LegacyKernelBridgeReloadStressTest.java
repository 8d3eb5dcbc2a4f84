package sdktest;

import static sdktest.LegacyKernelBridgeSupport.LIB;
import static sdktest.LegacyKernelBridgeSupport.useKernel;
import static sdktest.TestRunner.check;
import static sdktest.TestRunner.checkEquals;

import com.brimsart.jniinterface.EMVKernelCallbacks;
import com.brimsart.jniinterface.EMVKernelInterface;

/** The older kernel bridge reloaded while the real kernel's threads call back (KernelReloadStress). */
public final class LegacyKernelBridgeReloadStressTest {
    private static final String PROFILE = System.getProperty("sdktest.profiles") + "/minimal-contact.json";

    public static void main(String[] args) {
        System.load(LegacyKernelBridgeSupport.BRIDGE);
        NativeProbe.simReset();
        TestRunner.run(LegacyKernelBridgeReloadStressTest.class);
    }

    public static void test01_reloadWhileTheKernelCallsBack() throws Exception {
        useKernel(LIB + "/libChipKernel.so");
        int[] counts = KernelReloadStress.run(new KernelReloadStress.Bridge() {
            public int load() { return EMVKernelInterface.loadEMVKernel(); }
            public int exit() { return EMVKernelInterface.exitEMVKernel(); }
            public void initialize() { EMVKernelInterface.emv_kernel_initialize(); }
            public int openReader(int reader) { return EMVKernelInterface.open_reader(reader); }
            public void transInitialize() { EMVKernelInterface.emv_trans_initialize(); }
            public int setKernelType(byte type) { return EMVKernelInterface.emv_set_kernel_type(type); }
            public int setTransType(byte type) { return EMVKernelInterface.emv_set_trans_type(type); }
            public int setAmount(byte[] text) { return EMVKernelInterface.emv_set_trans_amount(text); }
            public int processNext() { return EMVKernelInterface.emv_process_next(); }
            public String nextCallback(long millis) throws InterruptedException {
                return KernelReloadStress.poll(EMVKernelCallbacks.received, millis,
                        c -> ((EMVKernelCallbacks.Callback) c).method);
            }
        }, PROFILE);
        checkEquals(KernelReloadStress.ROUNDS, counts[1], "one status per pass");
        check(counts[2] > 0, "card events came during the rounds");
    }
}
