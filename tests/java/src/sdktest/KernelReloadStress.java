package sdktest;

import static sdktest.TestRunner.check;

import java.nio.charset.StandardCharsets;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * Rounds of load, a transaction pass, loads while it runs, exit and load again on a kernel bridge with
 * the real kernel, while the kernel's threads call back: the process status of each pass arrives while
 * loads run, and a thread of its own inserts and removes the card all the while, so card
 * events come on the kernel's contact thread at any moment. The callbacks never see a class
 * reference a load has dropped (the JVM would stop with a bad reference under -Xcheck:jni).
 */
final class KernelReloadStress {
    /** One generation's natives, as the rounds use them. */
    interface Bridge {
        int load();
        int exit();
        void initialize();
        int openReader(int reader);
        void transInitialize();
        int setKernelType(byte type);
        int setTransType(byte type);
        int setAmount(byte[] text);
        int processNext();
        /** The next callback's method name within the time, or null. */
        String nextCallback(long millis) throws InterruptedException;
    }

    static final int ROUNDS = 1000;

    private KernelReloadStress() {}

    /** Runs the rounds; returns {rounds, status callbacks, card events}. */
    static int[] run(Bridge bridge, String profile) throws Exception {
        check(bridge.load() == 0, "first load");
        bridge.initialize();
        check(bridge.openReader(1) >= 0, "open the contact reader");
        AtomicBoolean stop = new AtomicBoolean();
        AtomicInteger toggles = new AtomicInteger();
        Thread cards = new Thread(() -> {
            while (!stop.get()) {
                NativeProbe.simContactInsert(0, profile);
                NativeProbe.simContactRemove(0);
                toggles.incrementAndGet();
                try {
                    Thread.sleep(1);
                } catch (InterruptedException e) {
                    return;
                }
            }
        }, "card events");
        cards.start();
        int statuses = 0;
        int events = 0;
        int reloads = 0;
        byte[] amount = "100".getBytes(StandardCharsets.US_ASCII);
        try {
            for (int round = 0; round < ROUNDS; round++) {
                bridge.transInitialize();
                bridge.setKernelType((byte) 1);
                bridge.setTransType((byte) 0);
                bridge.setAmount(amount);
                check(bridge.processNext() == 0, "pass posted in round " + round);
                // Loads again and again until the pass's status has come: the status callback runs
                // while a load replaces the callback class.
                long deadline = System.nanoTime() + 10_000_000_000L;
                boolean status = false;
                while (!status) {
                    check(bridge.load() == 0, "load during the pass in round " + round);
                    reloads++;
                    String method = bridge.nextCallback(0);
                    if (method == null) {
                        check(System.nanoTime() < deadline, "a status within 10 s in round " + round);
                    } else if (method.equals("emvProcessCallback")) {
                        status = true;
                        statuses++;
                    } else {
                        events++;
                    }
                }
                check(bridge.exit() == 0, "exit in round " + round);
                check(bridge.load() == 0, "load again in round " + round);
            }
        } finally {
            stop.set(true);
            cards.join(10_000);
        }
        String method;
        while ((method = bridge.nextCallback(0)) != null) {
            if (method.equals("cardEventOccured")) events++;
        }
        System.out.println("reload stress: " + ROUNDS + " rounds, " + reloads + " loads during passes, " + statuses
                + " status callbacks, " + events + " card events, " + toggles.get() + " insert/remove pairs");
        return new int[] {ROUNDS, statuses, events};
    }

    static String poll(java.util.concurrent.BlockingQueue<?> queue, long millis,
            java.util.function.Function<Object, String> method) throws InterruptedException {
        Object c = queue.poll(millis, TimeUnit.MILLISECONDS);
        return c == null ? null : method.apply(c);
    }
}
