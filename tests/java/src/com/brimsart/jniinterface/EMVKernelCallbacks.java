package com.brimsart.jniinterface;

import java.util.concurrent.BlockingQueue;
import java.util.concurrent.LinkedBlockingQueue;

/** The callbacks both older kernel-bridge classes received, in order of arrival. */
public final class EMVKernelCallbacks {
    private EMVKernelCallbacks() {}

    /** One callback as it arrived: the class it reached, what it carried and the thread it ran on. */
    public static final class Callback {
        public final Class<?> receiver;
        public final String method;
        public final int event;
        public final byte[] status;
        public final Thread thread;

        Callback(Class<?> receiver, String method, int event, byte[] status) {
            this.receiver = receiver;
            this.method = method;
            this.event = event;
            this.status = status;
            this.thread = Thread.currentThread();
        }
    }

    public static final BlockingQueue<Callback> received = new LinkedBlockingQueue<>();

    public static void add(Class<?> receiver, String method, int event, byte[] status) {
        received.add(new Callback(receiver, method, event, status));
    }
}
