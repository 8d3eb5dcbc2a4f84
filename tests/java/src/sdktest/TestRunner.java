package sdktest;

import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.Arrays;
import java.util.Comparator;

/**
 * Runs every public static no-argument method named test* of a class, in name order, and closes with
 * the line "N passed, N failed". The exit code is 1 when anything failed.
 */
public final class TestRunner {
    private TestRunner() {}

    public static void run(Class<?> tests) {
        Method[] methods = tests.getDeclaredMethods();
        Arrays.sort(methods, Comparator.comparing(Method::getName));
        int passed = 0;
        int failed = 0;
        for (Method m : methods) {
            if (!m.getName().startsWith("test") || !Modifier.isStatic(m.getModifiers())
                    || m.getParameterCount() != 0) {
                continue;
            }
            try {
                m.invoke(null);
                passed++;
                System.out.println("[ PASSED ] " + tests.getSimpleName() + "." + m.getName());
            } catch (InvocationTargetException e) {
                failed++;
                System.out.println("[ FAILED ] " + tests.getSimpleName() + "." + m.getName() + ": "
                        + e.getCause());
                e.getCause().printStackTrace(System.out);
            } catch (IllegalAccessException e) {
                failed++;
                System.out.println("[ FAILED ] " + m.getName() + ": " + e);
            }
        }
        System.out.println(passed + " passed, " + failed + " failed");
        System.exit(failed == 0 ? 0 : 1);
    }

    public static void check(boolean condition, String what) {
        if (!condition) throw new AssertionError(what);
    }

    public static void checkEquals(long expected, long actual, String what) {
        if (expected != actual) {
            throw new AssertionError(what + ": expected " + expected + ", got " + actual);
        }
    }
}
