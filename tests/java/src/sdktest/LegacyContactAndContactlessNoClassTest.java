package sdktest;

import static sdktest.TestRunner.check;

/** The two older card-reader bridges in a JVM without either of their class names: neither loads. */
public final class LegacyContactAndContactlessNoClassTest {
    public static void main(String[] args) {
        TestRunner.run(LegacyContactAndContactlessNoClassTest.class);
    }

    private static boolean loads(String library) {
        try {
            System.load(System.getProperty("sdktest.lib") + "/" + library);
            return true;
        } catch (LinkageError expected) {  // JNI_OnLoad's -1 after both names were tried
            return false;
        }
    }

    public static void test01_noClassNoLoad() {
        check(!loads("libjni_brimsart_smartcard.so"), "the contact bridge refuses to load");
        check(!loads("libjni_brimsart_rfcard.so"), "the contactless bridge refuses to load");
    }
}
