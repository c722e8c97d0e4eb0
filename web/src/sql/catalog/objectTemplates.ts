// The starting texts of new object definition tabs.

const TEMPLATES: Record<string, string[]> = {
  // CREATE VIEW, not CREATE OR REPLACE: saving the untouched template must not
  // overwrite a view that happens to carry the example name.
  VIEW: ['CREATE VIEW `my_view` AS', 'SELECT * FROM `some_table`;'],
  FUNCTION: ['CREATE FUNCTION `my_function`(p INT)', 'RETURNS INT', 'DETERMINISTIC', 'BEGIN', '  RETURN p;', 'END'],
  PROCEDURE: ['CREATE PROCEDURE `my_procedure`(IN p INT)', 'BEGIN', '  SELECT p;', 'END'],
  TRIGGER: [
    'CREATE TRIGGER `my_trigger` BEFORE INSERT ON `some_table`',
    'FOR EACH ROW',
    'BEGIN',
    '  -- SET NEW.created_at = NOW();',
    'END',
  ],
  EVENT: [
    'CREATE EVENT `my_event`',
    'ON SCHEDULE EVERY 1 DAY',
    'DO',
    'BEGIN',
    '  -- DELETE FROM `logs` WHERE created_at < NOW() - INTERVAL 30 DAY;',
    'END',
  ],
}

// The template of `kind`, or "" for a kind without one.
export function objectTemplate(kind: string): string {
  return TEMPLATES[kind]?.join('\n') ?? ''
}
