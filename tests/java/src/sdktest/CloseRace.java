package sdktest;

import static sdktest.TestRunner.check;

import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.function.IntSupplier;

/**
 * Rounds of open and close of a device bridge while a thread of its own makes the stand-in driver call
 * the bridge back all the time (card insertions, reader events, swipes): every close races a callback
 * on the driver's thread. The JVM must neither crash nor see a dropped reference.
 */
final class CloseRace {
    static final int ROUNDS = 1000;

    private CloseRace() {}

    /** One round's open and close; each answers its native's result. */
    interface Round {
        int open();
        int close(int opened);
    }

    /**
     * Runs the rounds while driverEvent makes one driver callback after another (its result counted
     * when 0 or more); returns {rounds, driver events made}.
     */
    static int[] run(String what, Round round, IntSupplier driverEvent) throws InterruptedException {
        AtomicBoolean stop = new AtomicBoolean();
        AtomicInteger made = new AtomicInteger();
        Thread events = new Thread(() -> {
            while (!stop.get()) {
                if (driverEvent.getAsInt() >= 0) made.incrementAndGet();
                Thread.yield();
            }
        }, what + " events");
        events.start();
        try {
            for (int i = 0; i < ROUNDS; i++) {
                int opened = round.open();
                check(opened >= 0, what + ": open in round " + i + " gave " + opened);
                int closed = round.close(opened);
                check(closed >= 0, what + ": close in round " + i + " gave " + closed);
            }
        } finally {
            stop.set(true);
            events.join(10_000);
        }
        check(!events.isAlive(), what + ": the event thread ended");
        System.out.println("close race, " + what + ": " + ROUNDS + " rounds of open and close, " + made.get()
                + " driver events made meanwhile");
        return new int[] {ROUNDS, made.get()};
    }
}
