// The peer's program: Java shows the picture named by -splash: before this runs;
// this only keeps the process alive, as a splash's host application would be.
public class Main {
  private static final long SHOW_MS = 60_000;

  public static void main(String[] args) throws InterruptedException {
    Thread.sleep(SHOW_MS);
  }
}
