package sdktest;

import static sdktest.TestRunner.check;
import static sdktest.TestRunner.checkEquals;

import com.tolvexan.zirarezev.activity.FuncActivity;
import java.nio.charset.StandardCharsets;

/** The newer kernel bridge reloaded while the real kernel's threads call back (KernelReloadStress). */
public final class KernelBridgeReloadStressTest {
    private static final String LIB = System.getProperty("sdktest.lib");
    private static final String PROFILE = System.getProperty("sdktest.profiles") + "/minimal-contact.json";

    public static void main(String[] args) {
        System.load(LIB + "/libtolvexan_emv_kernel.so");
        NativeProbe.simReset();
        TestRunner.run(KernelBridgeReloadStressTest.class);
    }

    public static void test01_reloadWhileTheKernelCallsBack() throws Exception {
        byte[] path = (LIB + "/libChipKernel.so").getBytes(StandardCharsets.UTF_8);
        int[] counts = KernelReloadStress.run(new KernelReloadStress.Bridge() {
            public int load() { return FuncActivity.loadEMVKernel(path, path.length); }
            public int exit() { return FuncActivity.exitEMVKernel(); }
            public void initialize() { FuncActivity.emv_kernel_initialize(); }
            public int openReader(int reader) { return FuncActivity.open_reader(reader); }
            public void transInitialize() { FuncActivity.emv_trans_initialize(); }
            public int setKernelType(byte type) { return FuncActivity.emv_set_kernel_type(type); }
            public int setTransType(byte type) { return FuncActivity.emv_set_trans_type(type); }
            public int setAmount(byte[] text) { return FuncActivity.emv_set_trans_amount(text); }
            public int processNext() { return FuncActivity.emv_process_next(); }
            public String nextCallback(long millis) throws InterruptedException {
                return KernelReloadStress.poll(FuncActivity.callbacks, millis, c -> ((FuncActivity.Callback) c).method);
            }
        }, PROFILE);
        checkEquals(KernelReloadStress.ROUNDS, counts[1], "one status per pass");
        check(counts[2] > 0, "card events came during the rounds");
    }
}
