package sdktest;

import static sdktest.TestRunner.check;
import static sdktest.TestRunner.checkEquals;

import com.tolvexan.zirarezev.activity.FuncActivity;
import java.nio.charset.StandardCharsets;
import java.util.concurrent.TimeUnit;

/**
 * The newer kernel bridge with the real libChipKernel over the stand-in driver and a virtual card: card
 * events and process records arrive on kernel threads, which are detached again.
 */
public final class KernelBridgeRealKernelTest {
    private static final String LIB = System.getProperty("sdktest.lib");
    private static final String PROFILE = System.getProperty("sdktest.profiles") + "/minimal-contact.json";

    public static void main(String[] args) {
        System.load(LIB + "/libtolvexan_emv_kernel.so");
        NativeProbe.simReset();
        TestRunner.run(KernelBridgeRealKernelTest.class);
    }

    private static FuncActivity.Callback next(String method) throws InterruptedException {
        while (true) {
            FuncActivity.Callback c = FuncActivity.callbacks.poll(5, TimeUnit.SECONDS);
            check(c != null, "a " + method + " callback within 5 s");
            if (c.method.equals(method)) return c;
        }
    }

    public static void test01_loadTheKernelFromItsPath() {
        byte[] path = (LIB + "/libChipKernel.so").getBytes(StandardCharsets.UTF_8);
        checkEquals(0, FuncActivity.loadEMVKernel(path, path.length), "load");
        FuncActivity.emv_kernel_initialize();
        byte[] version = new byte[32];
        checkEquals(18, FuncActivity.emv_get_version_string(version, version.length), "version length");
        check("4.3G_01_20180928".equals(new String(version, 0, 16, StandardCharsets.US_ASCII)), "version");
    }

    public static void test02_insertionReachesJavaOnAKernelThread() throws Exception {
        check(FuncActivity.open_reader(1) >= 0, "open the contact reader");
        checkEquals(0, NativeProbe.simContactInsert(0, PROFILE), "insert the card");
        FuncActivity.Callback inserted = next("cardEventOccured");
        checkEquals(0, inserted.event, "CARD_INSERTED");
        check(inserted.thread != Thread.currentThread(), "not on the caller's thread");
        inserted.thread.join(5000);
        check(!inserted.thread.isAlive(), "the kernel thread was detached after the call");
    }

    public static void test03_aPassReportsItsStatusRecordOnTheProcessThread() throws Exception {
        FuncActivity.emv_trans_initialize();
        checkEquals(0, FuncActivity.emv_set_kernel_type((byte) 1), "contact");
        checkEquals(0, FuncActivity.emv_set_trans_type((byte) 0), "purchase");
        checkEquals(0, FuncActivity.emv_set_trans_amount("100".getBytes(StandardCharsets.US_ASCII)), "amount");
        checkEquals(0, FuncActivity.emv_process_next(), "posted");
        FuncActivity.Callback record = next("emvProcessCallback");
        checkEquals(2, record.status.length, "status and info");
        int status = record.status[0];
        check(status == 0 || status == 1 || status == 2, "a process status: " + status);
        check(record.thread != Thread.currentThread(), "on the process thread");
        record.thread.join(5000);
        check(!record.thread.isAlive(), "detached after the call");
    }

    public static void test04_exitWhileTheKernelThreadsRunDoesNotUnmapIt() throws Exception {
        FuncActivity.close_reader(1);
        checkEquals(0, FuncActivity.exitEMVKernel(), "exit");
        // The kernel's worker threads still wait in its code; a card event now must not crash.
        NativeProbe.simContactRemove(0);
        Thread.sleep(200);
        byte[] path = (LIB + "/libChipKernel.so").getBytes(StandardCharsets.UTF_8);
        checkEquals(0, FuncActivity.loadEMVKernel(path, path.length), "load again");
        checkEquals(-1, FuncActivity.emv_set_kernel_type((byte) 9), "the same kernel answers");
    }
}
